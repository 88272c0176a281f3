import { lazy, type ComponentType } from "react";

// Each desk's canvas loads when its desk opens: a desk page carries the run panel every desk
// shares, and only the one canvas it shows.

function canvas<P extends object>(load: () => Promise<ComponentType<P>>) {
  return lazy(async () => ({ default: await load() }));
}

export const WritingCanvas = canvas(() => import("../../desks/writing/WritingCanvas").then((m) => m.WritingCanvas));
export const CrmCanvas = canvas(() => import("../../desks/crm/CrmCanvas").then((m) => m.CrmCanvas));
export const MarketingCanvas = canvas(() => import("../../desks/marketing/MarketingCanvas").then((m) => m.MarketingCanvas));
export const WayfenCanvas = canvas(() => import("../../desks/travel/WayfenCanvas").then((m) => m.WayfenCanvas));
export const JournalCanvas = canvas(() => import("../../desks/journal/JournalCanvas").then((m) => m.JournalCanvas));
export const JournalPreroll = canvas(() => import("../../desks/journal/JournalPreroll").then((m) => m.JournalPreroll));
export const PersonalPassCanvas = canvas(() => import("../../desks/personal-pass/PersonalPassCanvas").then((m) => m.PersonalPassCanvas));
export const FloorProfileCard = canvas(() => import("../home/FloorProfileCard").then((m) => m.FloorProfileCard));
export const HealthCanvas = canvas(() => import("../../desks/health/HealthCanvas").then((m) => m.HealthCanvas));
export const FinanceCanvas = canvas(() => import("../../desks/finance/FinanceCanvas").then((m) => m.FinanceCanvas));
export const ChiefOfStaffCanvas = canvas(() => import("../../desks/team/ChiefOfStaffCanvas").then((m) => m.ChiefOfStaffCanvas));
export const OperationsCanvas = canvas(() => import("../../desks/team/OperationsCanvas").then((m) => m.OperationsCanvas));
export const EngineeringCanvas = canvas(() => import("../../desks/team/EngineeringCanvas").then((m) => m.EngineeringCanvas));
export const RoadmapCanvas = canvas(() => import("../../desks/team/RoadmapCanvas").then((m) => m.RoadmapCanvas));
