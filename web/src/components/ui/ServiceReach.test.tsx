import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { ErrorMessage } from "./ErrorMessage";
import { useQuietBesideUnreachable, useServiceSlow } from "./ServiceReach";
import { PageFrame } from "./PageFrame";

const RAW = "runtime error: runtime call failed: Failed to connect to 127.0.0.1 port 4000 after 0 ms: Couldn't connect to server";

describe("a page whose workspace service is out of reach", () => {
  it("says it once at its top with the details and one Try again that retries every part, and other failures stay in their parts", async () => {
    const retried: string[] = [];
    render(
      <LocaleProvider>
        <PageFrame title="Connect">
          {["a", "b", "c"].map((part) => (
            <ErrorMessage key={part} text={RAW} onRetry={() => retried.push(part)} retryLabel="Try again" />
          ))}
          <ErrorMessage text="runtime error: runtime returned 503: upstream" retryLabel="Try again" onRetry={() => retried.push("other")} />
        </PageFrame>
      </LocaleProvider>,
    );
    await act(async () => undefined);
    expect(screen.getAllByText("Velmoria could not reach your workspace's service. Check your connection, then try again.")).toHaveLength(1);
    expect(screen.getAllByText(RAW)).toHaveLength(1);
    expect(screen.getAllByText(/having trouble right now/)).toHaveLength(1);
    const [pageRetry] = screen.getAllByRole("button", { name: "Try again" });
    fireEvent.click(pageRetry);
    expect(retried.sort()).toEqual(["a", "b", "c"]);
  });

  it.each([
    ["out of reach", RAW, "Velmoria could not reach your workspace's service. Check your connection, then try again."],
    [
      "reached but too slow for a call's time limit",
      "runtime error: runtime call failed: Operation timed out after 5001 milliseconds with 0 bytes received",
      "Your workspace's service is answering more slowly than usual, so part of this page did not arrive in time. Nothing is lost: try again in a moment.",
    ],
    [
      "that the back end says took too long",
      "tenant error: runtime HTTP error: The server took too long to answer. Try again in a moment.",
      "Your workspace's service is answering more slowly than usual, so part of this page did not arrive in time. Nothing is lost: try again in a moment.",
    ],
    [
      "never reached: every connection was busy until the call's time ran out",
      "tenant error: runtime HTTP error: The call waited for a free connection until its time ran out: other calls were using every one. Try again in a moment.",
      "Velmoria was busy with many other calls, so this one waited for a free connection until its time ran out. Nothing is lost: try again in a moment.",
    ],
  ])("tells a service %s in its own words, once", async (_, failure, sentence) => {
    render(
      <LocaleProvider>
        <PageFrame title="Connect">
          <ErrorMessage text={failure} retryLabel="Try again" onRetry={() => {}} />
          <ErrorMessage text={failure} retryLabel="Try again" onRetry={() => {}} />
        </PageFrame>
      </LocaleProvider>,
    );
    await act(async () => undefined);
    expect(screen.getAllByText(sentence)).toHaveLength(1);
    expect(screen.getAllByRole("alert").map((a) => a.querySelector("p")?.textContent)).toEqual([sentence]);
  });

  it("says once at its top that the service is slow while any part still waits, and nothing once none does", async () => {
    const SLOW = "This is taking longer than usual. The workspace's service is answering slowly; it is still on its way.";
    function Part({ waiting }: { waiting: boolean }) {
      const said = useServiceSlow(waiting);
      return waiting && !said ? <p>{SLOW}</p> : null;
    }
    const page = (a: boolean, b: boolean) => (
      <LocaleProvider>
        <PageFrame title="Connect">
          <Part waiting={a} />
          <Part waiting={b} />
        </PageFrame>
      </LocaleProvider>
    );
    const view = render(page(true, true));
    await act(async () => undefined);
    expect(screen.getAllByText(SLOW)).toHaveLength(1);
    view.rerender(page(false, true));
    await act(async () => undefined);
    expect(screen.getAllByText(SLOW)).toHaveLength(1);
    view.rerender(page(false, false));
    await act(async () => undefined);
    expect(screen.queryByText(SLOW)).toBeNull();
  });

  it("shows a part's failure in place outside a page", async () => {
    render(
      <LocaleProvider>
        <ErrorMessage text={RAW} retryLabel="Try again" />
      </LocaleProvider>,
    );
    await act(async () => undefined);
    expect(screen.getByRole("alert").textContent).toContain("Velmoria could not reach your workspace's service.");
  });

  it.each([
    ["a code a failed lookup also gives", "runtime error: call_authority_unavailable", true],
    ["the sales desk's snapshot that got no reply", "runtime error: snapshot_unreachable", true],
    ["a refusal of its own", "runtime error: call_authority_closed", false],
    ["the sales desk's own refusal", "runtime error: sales_not_active", false],
  ])("a part failing with %s stays quiet while the page says it, and reads again once it does not", async (_, code, follows) => {
    const reread: number[] = [];
    function Part() {
      const quiet = useQuietBesideUnreachable(code, () => reread.push(1));
      return quiet ? null : <p role="alert">{code}</p>;
    }
    const page = (reachable: boolean) => (
      <LocaleProvider>
        <PageFrame title="Connect">
          {reachable ? null : <ErrorMessage text={RAW} retryLabel="Try again" />}
          <Part />
        </PageFrame>
      </LocaleProvider>
    );
    const view = render(page(false));
    await act(async () => undefined);
    expect(screen.queryByText(code) === null).toBe(follows);
    view.rerender(page(true));
    await act(async () => undefined);
    expect(screen.getByText(code)).toBeTruthy();
    expect(reread).toHaveLength(follows ? 1 : 0);
  });
});
