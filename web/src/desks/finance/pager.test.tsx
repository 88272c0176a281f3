import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Pager } from "./shared";

afterEach(cleanup);

const texts = { previous: "Previous", next: "Next", page: (from: number, to: number, total: number) => `${from}–${to} of ${total}` };

describe("the records pager", () => {
  it("is not drawn under an empty list", () => {
    const { container } = render(<Pager offset={0} limit={20} total={0} shown={0} onOffset={() => {}} texts={texts} />);
    expect(container.textContent).toBe("");
    expect(screen.queryByRole("button")).toBeNull();
  });

  it.each([
    // offset, total, shown, the range read, previous enabled, next enabled
    [0, 45, 20, "1–20 of 45", false, true],
    [20, 45, 20, "21–40 of 45", true, true],
    [40, 45, 5, "41–45 of 45", true, false],
    [0, 3, 3, "1–3 of 3", false, false],
  ] as const)("at offset %i of %i reads its range and offers only the ways that lead somewhere", (offset, total, shown, range, prev, next) => {
    const onOffset = vi.fn();
    render(<Pager offset={offset} limit={20} total={total} shown={shown} onOffset={onOffset} texts={texts} />);
    expect(screen.getByText(range)).toBeTruthy();
    const previous = screen.getByRole("button", { name: "Previous" }) as HTMLButtonElement;
    const following = screen.getByRole("button", { name: "Next" }) as HTMLButtonElement;
    expect([!previous.disabled, !following.disabled]).toEqual([prev, next]);
    if (next) {
      fireEvent.click(following);
      expect(onOffset).toHaveBeenLastCalledWith(offset + 20);
    }
  });

  it("stays when a page past the end comes back empty, so the member can step back", () => {
    render(<Pager offset={40} limit={20} total={0} shown={0} onOffset={() => {}} texts={texts} />);
    expect((screen.getByRole("button", { name: "Previous" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
