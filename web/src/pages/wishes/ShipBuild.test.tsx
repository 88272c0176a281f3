import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { WishDetail } from "../WishesPage";
import { wishBranch } from "./ShipBuild";

const wish = (over: Record<string, unknown> = {}) => ({
  id: "w-1",
  tenant_id: "acme",
  author: "tenant:ana",
  raw_text: "Connect Notion",
  lane: "build",
  status: "triaged",
  triage_metadata: null,
  destination: null,
  watercooler_room_id: null,
  build_id: "run-1",
  catalog_item_id: null,
  created_at: "2026-12-01T10:00:00Z",
  updated_at: "2026-12-01T10:00:00Z",
  demand_count: 1,
  published_plan: null,
  ...over,
});

const repo = { is_repo: true, branch: "main", remote_url: "https://***@git.example/acme/app.git", repo_root: "/p", ahead: null, behind: null };

async function mount(handlers: Record<string, Handler>, over: Record<string, unknown> = {}) {
  const bridge = installBridge({ wish_get: () => wish(over), ...handlers });
  render(
    <LocaleProvider>
      <WishDetail tenantId="acme" wishId="w-1" onClose={() => {}} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

const ship = () => within(screen.getByTestId("wish-ship"));
const check = async (folder: string) => {
  fireEvent.change(ship().getByLabelText("Folder with the changes"), { target: { value: folder } });
  fireEvent.click(ship().getByRole("button", { name: "Check the folder" }));
  await act(() => flush(20));
};

describe("shipping a build wish's changes", () => {
  it("names a branch of the wish's own", () => {
    expect(wishBranch(wish() as never)).toBe("wish/w-1");
    expect(wishBranch(wish({ id: "Wish_ABC/../x" }) as never)).toBe("wish/wish-abc-x");
  });

  it.each([
    ["a wish of another lane", { lane: "signal" }],
    ["a build wish before any build has run", { build_id: null }],
  ])("is not offered on %s", async (_, over) => {
    await mount({}, over);
    expect(screen.queryByTestId("wish-ship")).toBeNull();
    expect(screen.queryByText("Ship this build's changes")).toBeNull();
  });

  it("is titled by the wish, not by the button that opened it", async () => {
    await mount({});
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Connect Notion");
    expect(screen.getByTestId("wish-ship")).toBeTruthy();
  });

  it("reads the folder, commits the chosen files on the wish's branch and publishes them", async () => {
    const bridge = await mount({
      ship_status: () => repo,
      ship_commit: () => ({ branch: "wish/w-1", sha: "abc1234" }),
      ship_publish: () => ({ branch: "wish/w-1", pushed: true, pr_url: null, compare_url: null, note: "Pushed. The GitHub CLI (`gh`) isn't installed, so open the pull request from the link." }),
    });
    expect(bridge.callsOf("ship_status")).toHaveLength(0);
    await check("/p");
    expect(bridge.callsOf("ship_status")).toEqual([{ workspaceRoot: "/p" }]);
    expect(ship().getByText("Branch main")).toBeTruthy();
    expect(ship().getByText("No upstream yet.")).toBeTruthy();
    fireEvent.change(ship().getByLabelText("Files to commit (one path per line)"), { target: { value: "src/notion.ts\n\nREADME.md" } });
    fireEvent.change(ship().getByLabelText("Commit message"), { target: { value: "Connect Notion" } });
    fireEvent.click(ship().getByRole("button", { name: "Commit" }));
    await act(() => flush(20));
    expect(bridge.callsOf("ship_commit")).toEqual([{ workspaceRoot: "/p", branch: "wish/w-1", message: "Connect Notion", paths: ["src/notion.ts", "README.md"] }]);
    expect(ship().getByText("Committed abc1234 on wish/w-1.")).toBeTruthy();
    fireEvent.change(ship().getByLabelText("Pull request title"), { target: { value: "Connect Notion" } });
    fireEvent.click(ship().getByRole("button", { name: "Publish" }));
    await act(() => flush(20));
    expect(bridge.callsOf("ship_publish")).toEqual([{ workspaceRoot: "/p", branch: "wish/w-1", title: "Connect Notion", body: "" }]);
    expect(ship().getByText("Pushed wish/w-1.")).toBeTruthy();
    expect(ship().getByText(/open the pull request from the link/)).toBeTruthy();
  });

  it.each([
    [
      "That folder is not one you have allowed, so nothing was committed or pushed. Send your teammate a message there first, and allow the folder when asked.",
      "That did not work: That folder is not one you have allowed, so nothing was committed or pushed. Send your teammate a message there first, and allow the folder when asked.",
    ],
    ["shell error: not a directory: /p", "That did not work: not a directory: /p"],
  ])("a folder it cannot read is told as a sentence without the error's kind (%s)", async (error, sentence) => {
    await mount({
      ship_status: () => {
        throw error;
      },
    });
    await check("/p");
    expect(ship().getByRole("alert").textContent).toContain(sentence);
  });

  it("says when the folder is not a repository, and offers no commit", async () => {
    await mount({ ship_status: () => ({ is_repo: false, branch: null, remote_url: null, repo_root: null, ahead: null, behind: null }) });
    await check("/p");
    expect(ship().getByText("This checkout is not a git repository.")).toBeTruthy();
    expect(ship().queryByRole("button", { name: "Commit" })).toBeNull();
  });

  it("takes the folder a build just ran in", async () => {
    await mount({
      agent_run: () => ({ final_answer: "done", steps_taken: 3, stop_reason: "completed", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null }),
      wish_build_outcome: () => wish({ build_id: "b", status: "resolved" }),
      ship_status: () => repo,
    });
    fireEvent.click(screen.getByRole("button", { name: "Build this" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Folder the build works in" }), { target: { value: "/work/app" } });
    fireEvent.click(screen.getByRole("button", { name: "Start the build" }));
    await act(() => flush(30));
    expect((ship().getByLabelText("Folder with the changes") as HTMLInputElement).value).toBe("/work/app");
  });
});
