import { describe, expect, it } from "vitest";
import { DESK_SLUGS } from "../routing/paths";
import { deskLabel, deskOf, desksFor, deskTagline, displayName, ROSTER, startingCards } from "./roster";

describe("the desk roster", () => {
  it("has one entry per desk route", () => {
    expect(ROSTER.map((d) => d.slug).sort()).toEqual([...DESK_SLUGS].sort());
  });

  it("a company workspace shows the primary desk and fourteen others, without writing", () => {
    const desks = desksFor({ type: "company" });
    expect(desks[0].slug).toBe("orlu");
    expect(desks).toHaveLength(15);
    expect(desks.some((d) => d.slug === "writing")).toBe(false);
    expect(desks.some((d) => d.kind === "personal-only")).toBe(false);
  });

  it("a writing practice shows exactly writing, research and brand beside the primary desk", () => {
    expect(desksFor({ type: "practice", purpose: "writing" }).map((d) => d.slug)).toEqual(["orlu", "research", "brand", "writing"]);
  });

  it.each([
    [{ type: "personal" as const }, 14],
    [{ type: "master" as const }, 7],
    [null, 1],
  ])("scope %j shows %i desks", (scope, count) => {
    expect(desksFor(scope)).toHaveLength(count);
  });

  it("names and describes every desk in both languages", () => {
    for (const desk of ROSTER) {
      for (const language of ["en", "es"] as const) {
        expect(deskLabel(desk, language)?.trim(), `${desk.slug} ${language}`).toBeTruthy();
        expect(deskTagline(desk, language)?.trim(), `${desk.slug} ${language}`).toBeTruthy();
      }
      expect(deskTagline(desk, "es"), desk.slug).not.toBe(deskTagline(desk, "en"));
    }
    expect(deskTagline(deskOf("orlu")!)).toBe("The voice of Velmoria. Routes your request, introduces the team.");
    expect(displayName(deskOf("patterns")!, "es")).toBe("Patrones");
  });

  it("shows a desk whose persona is still to be decided under its label", () => {
    expect(displayName(deskOf("daily-journal")!)).toBe("Daily Journal");
    expect(displayName(deskOf("sales")!)).toBe("Quorvel");
  });

  it("starts a company with operations, sales and marketing, a private workspace with coaching, health and chief of staff", () => {
    expect(startingCards({ type: "company" })).toEqual(["operations", "sales", "marketing"]);
    expect(startingCards({ type: "personal" })).toEqual(["coaching", "health", "chief-of-staff"]);
  });
});
