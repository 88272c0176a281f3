import { describe, expect, it, vi } from "vitest";
import type { Result } from "../lib/ipc";
import { FIRST_PAINT_ATTEMPTS, hasPaintedScreen, reportFirstPaint, reportRootError, ROOT_ERROR_ATTEMPTS } from "./first-paint";

const ok: Result<null, string> = { status: "ok", data: null };
const fail: Result<null, string> = { status: "error", error: "not yet" };

function deps(answers: Result<null, string>[], painted: () => boolean = () => true) {
  const report = vi.fn(async () => answers.shift() ?? fail);
  const wait = vi.fn(async () => {});
  return { report, wait, deps: { report, isPainted: painted, nextFrame: async () => {}, wait, cancelled: () => false } };
}

describe("the first-paint report", () => {
  it("stops at the first ok answer", async () => {
    const d = deps([fail, fail, ok]);
    expect(await reportFirstPaint(d.deps)).toBe(true);
    expect(d.report).toHaveBeenCalledTimes(3);
  });

  it("does not report until a painted screen is on the document", async () => {
    let frames = 0;
    const d = deps([ok], () => ++frames > 4);
    expect(await reportFirstPaint(d.deps)).toBe(true);
    expect(d.report).toHaveBeenCalledTimes(1);
    expect(frames).toBe(5);
  });

  it("gives up after its attempts", async () => {
    const d = deps([]);
    expect(await reportFirstPaint(d.deps)).toBe(false);
    expect(d.report).toHaveBeenCalledTimes(FIRST_PAINT_ATTEMPTS);
  });

  it("treats a rejected report like an error answer", async () => {
    const report = vi.fn().mockRejectedValueOnce(new Error("bridge")).mockResolvedValueOnce(ok);
    expect(await reportFirstPaint({ report, isPainted: () => true, nextFrame: async () => {}, wait: async () => {}, cancelled: () => false })).toBe(true);
  });

  it("the root error page tries eight times, 250 ms apart", async () => {
    const report = vi.fn(async () => fail);
    const wait = vi.fn(async (_ms: number) => {});
    expect(await reportRootError(report, wait)).toBe(false);
    expect(report).toHaveBeenCalledTimes(ROOT_ERROR_ATTEMPTS);
    expect(wait).toHaveBeenCalledTimes(ROOT_ERROR_ATTEMPTS - 1);
    expect(wait.mock.calls.every((c) => c[0] === 250)).toBe(true);
  });

  it("counts only a marked element with a real size as painted", () => {
    const marked = document.createElement("div");
    marked.setAttribute("data-velmoria-painted", "");
    document.body.append(marked);
    expect(hasPaintedScreen()).toBe(false); // jsdom lays nothing out: zero size
    marked.getBoundingClientRect = () => ({ width: 800, height: 600 }) as DOMRect;
    expect(hasPaintedScreen()).toBe(true);
    marked.remove();
  });
});
