import { describe, expect, it } from "vitest";
import type { WhatsAppStatus } from "../../generated/commands";
import {
  cardStage,
  chatsProgress,
  countdownText,
  liveQr,
  pairingCodeText,
  phoneForPairing,
  pollDelayMs,
  qrSecondsLeft,
  sendsProgress,
  whatsappCode,
} from "./whatsapp-model";

const base: WhatsAppStatus = {
  available: true,
  enabled: true,
  bridge: { kind: "running" },
  tools: { kind: "ready" },
  link: null,
  connected: false,
  down_seconds: null,
  qr_svg: null,
  qr_expires_in: null,
  chats: null,
  sends_today: null,
  daily_send_limit: 10,
  tools_servers: [],
};
const status = (over: Partial<WhatsAppStatus>): WhatsAppStatus => ({ ...base, ...over });

describe("the WhatsApp card's model", () => {
  it("puts the card in the stage the status describes", () => {
    const cases: [Partial<WhatsAppStatus>, string][] = [
      [{ enabled: false, bridge: { kind: "stopped" } }, "off"],
      [{ enabled: false, bridge: { kind: "starting" } }, "starting"], // a connect is preparing
      [{ bridge: { kind: "starting" } }, "starting"],
      [{ bridge: { kind: "failed", reason: "whatsapp:bridge_keeps_stopping" } }, "failed"],
      [{ link: null }, "starting"], // running, but the status request failed
      [{ link: "qr_pending" }, "scan"],
      [{ link: "pairing_pending" }, "scan"],
      [{ link: "unauthenticated" }, "scan"],
      [{ link: "paired" }, "linked"],
      [{ link: "logged_out" }, "waiting"],
      [{ link: "timed_out" }, "waiting"],
    ];
    for (const [over, stage] of cases) expect([over, cardStage(status(over))]).toEqual([over, stage]);
  });

  it("shows a QR code only while one is pending and drawn", () => {
    expect(liveQr(status({ link: "qr_pending", qr_svg: "<svg/>" }))).toBe("<svg/>");
    expect(liveQr(status({ link: "qr_pending", qr_svg: "" }))).toBeNull(); // too long to encode
    expect(liveQr(status({ link: "paired", qr_svg: "<svg/>" }))).toBeNull();
  });

  it("counts the code down from when the answer arrived, never below zero", () => {
    const s = status({ link: "qr_pending", qr_svg: "<svg/>", qr_expires_in: 20 });
    expect(qrSecondsLeft(s, 1000, 1000)).toBe(20);
    expect(qrSecondsLeft(s, 1000, 6999)).toBe(15);
    expect(qrSecondsLeft(s, 1000, 60000)).toBe(0);
    expect(qrSecondsLeft(status({ qr_expires_in: null }), 0, 0)).toBeNull();
    expect([countdownText(0), countdownText(9), countdownText(120)]).toEqual(["0:00", "0:09", "2:00"]);
  });

  it("caps chats at 200 and shows sends against the daily limit", () => {
    expect(chatsProgress(status({ chats: 57 }))).toEqual({ count: 57, goal: 200 });
    expect(chatsProgress(status({ chats: 4000 }))).toEqual({ count: 200, goal: 200 });
    expect(chatsProgress(status({ chats: null }))).toBeNull();
    expect(sendsProgress(status({ sends_today: 3 }))).toEqual({ sent: 3, limit: 10 });
    expect(sendsProgress(status({ sends_today: null }))).toBeNull();
  });

  it("polls fast while something moves and slowly once linked", () => {
    expect(pollDelayMs(null)).toBe(2000);
    expect(pollDelayMs(status({ link: "qr_pending" }))).toBe(2000);
    expect(pollDelayMs(status({ tools: { kind: "starting" }, link: "paired" }))).toBe(2000);
    expect(pollDelayMs(status({ link: "paired" }))).toBe(5000);
  });

  it("takes a phone number as international digits only", () => {
    const cases: [string, string | null][] = [
      ["+34 600 12 34 56", "34600123456"],
      [" (415) 555-0100 ", "4155550100"],
      ["34.600.123.456", "34600123456"],
      ["123456", null], // too short
      ["1234567890123456", null], // too long
      ["+34 600 abc", null],
      ["", null],
    ];
    for (const [input, digits] of cases) expect([input, phoneForPairing(input)]).toEqual([input, digits]);
  });

  it("shows the 8-character code in two groups and reads the closed codes", () => {
    expect(pairingCodeText("abcd1234")).toBe("ABCD-1234");
    expect(pairingCodeText("ABCD-1234")).toBe("ABCD-1234");
    expect(pairingCodeText(" 12-34 ")).toBe("12-34");
    expect(whatsappCode("runtime error: whatsapp:bad_phone")).toBe("bad_phone");
    expect(whatsappCode("Command whatsapp_status not found")).toBeNull();
  });
});
