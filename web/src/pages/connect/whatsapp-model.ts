import type { BridgePhase, WhatsAppStatus, WhatsAppTools } from "../../generated/commands";

/** The most chats the card counts while they are brought onto this computer. */
export const CHAT_GOAL = 200;

/** How often the open card asks again: quickly while a code is live or something is starting. */
export function pollDelayMs(status: WhatsAppStatus | null): number {
  if (!status) return 2000;
  if (status.bridge.kind === "starting" || status.tools.kind === "starting") return 2000;
  if (status.link === "qr_pending" || status.link === "pairing_pending") return 2000;
  return 5000;
}

export type CardStage =
  | "off" // not switched on: offer to connect
  | "starting" // the bridge is not up yet
  | "failed" // the bridge's supervisor gave up
  | "scan" // waiting for the phone: QR code or pairing by number
  | "linked" // a phone is paired
  | "waiting"; // the bridge is up but reports another state (logged out, timed out, ...)

export function cardStage(status: WhatsAppStatus): CardStage {
  if (!status.enabled && status.bridge.kind !== "starting") return "off";
  if (status.bridge.kind === "failed") return "failed";
  if (status.bridge.kind !== "running" || status.link === null) return "starting";
  if (status.link === "paired") return "linked";
  if (status.link === "qr_pending" || status.link === "pairing_pending" || status.link === "unauthenticated") return "scan";
  return "waiting";
}

/** A live QR code to draw, or nothing while there is none. */
export function liveQr(status: WhatsAppStatus): string | null {
  return status.link === "qr_pending" && status.qr_svg ? status.qr_svg : null;
}

/** Seconds left on the code, counted down from the answer's `qr_expires_in` since it arrived. */
export function qrSecondsLeft(status: WhatsAppStatus, receivedAtMs: number, nowMs: number): number | null {
  if (status.qr_expires_in === null) return null;
  const elapsed = Math.max(0, Math.floor((nowMs - receivedAtMs) / 1000));
  return Math.max(0, status.qr_expires_in - elapsed);
}

/** "m:ss" for the countdown. */
export function countdownText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** Chats brought in so far, capped at the goal, or nothing while the bridge does not say. */
export function chatsProgress(status: WhatsAppStatus): { count: number; goal: number } | null {
  if (status.chats === null) return null;
  return { count: Math.min(status.chats, CHAT_GOAL), goal: CHAT_GOAL };
}

export function sendsProgress(status: WhatsAppStatus): { sent: number; limit: number } | null {
  if (status.sends_today === null) return null;
  return { sent: status.sends_today, limit: status.daily_send_limit };
}

/**
 * The phone number as the bridge takes it: international digits only, without "+", spaces, dashes,
 * dots or brackets. Nothing when it is not 7 to 15 digits (the international numbering range).
 */
export function phoneForPairing(input: string): string | null {
  const trimmed = input.trim();
  if (!/^\+?[0-9 ()\-.]+$/.test(trimmed)) return null;
  const digits = trimmed.replace(/[^0-9]/g, "");
  return digits.length >= 7 && digits.length <= 15 ? digits : null;
}

/** The 8-character code shown as two groups of four ("ABCD-EFGH"); other answers unchanged. */
export function pairingCodeText(code: string): string {
  const plain = code.replace(/[\s-]/g, "");
  return /^[A-Za-z0-9]{8}$/.test(plain) ? `${plain.slice(0, 4)}-${plain.slice(4)}`.toUpperCase() : code.trim();
}

/** The closed code of a refusal ("runtime error: whatsapp:bad_phone" → "bad_phone"), if any. */
export function whatsappCode(error: string): string | null {
  const match = /whatsapp:([a-z_]+)/.exec(error);
  return match ? match[1] : null;
}

export function phaseKey(phase: BridgePhase): BridgePhase["kind"] {
  return phase.kind;
}

export function toolsKey(tools: WhatsAppTools): WhatsAppTools["kind"] {
  return tools.kind;
}
