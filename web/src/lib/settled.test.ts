import { describe, expect, it } from "vitest";
import { whileBusy } from "./settled";

describe("whileBusy", () => {
  const watch = () => {
    const seen: string[] = [];
    return { seen, setBusy: (b: boolean) => seen.push(b ? "busy" : "idle"), setError: (e: string) => seen.push(`error: ${e}`) };
  };

  it("keeps the flag up for the whole step and lowers it after", async () => {
    const w = watch();
    await whileBusy(w.setBusy, w.setError, async () => {
      await Promise.resolve();
      w.seen.push("step");
    });
    expect(w.seen).toEqual(["busy", "step", "idle"]);
  });

  it("turns a thrown fault into the error and still lowers the flag", async () => {
    const w = watch();
    await whileBusy(w.setBusy, w.setError, async () => {
      throw new Error("bridge gone");
    });
    expect(w.seen).toEqual(["busy", "error: bridge gone", "idle"]);
  });

  it("lowers the flag when the step leaves early", async () => {
    const w = watch();
    await whileBusy(w.setBusy, w.setError, async () => {
      return w.setError("refused");
    });
    expect(w.seen).toEqual(["busy", "error: refused", "idle"]);
  });
});
