import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { firstUse } from "./first-use";

// Each case takes fresh copies of the controls, so the menu's and the tooltip's code are not yet
// loaded when it starts.
beforeEach(() => {
  vi.resetModules();
});

describe("firstUse", () => {
  it("loads once for every reach and tries again after a failed load", async () => {
    const importer = vi.fn<() => Promise<string>>().mockRejectedValueOnce(new Error("chunk missing")).mockResolvedValue("parts");
    const parts = firstUse(importer);
    await expect(parts.load()).rejects.toThrow("chunk missing");
    expect(parts.loaded()).toBeNull();
    await Promise.all([parts.load(), parts.load()]);
    expect(importer).toHaveBeenCalledTimes(2);
    expect(parts.loaded()).toBe("parts");
    await parts.load();
    expect(importer).toHaveBeenCalledTimes(2);
  });
});

describe("a menu before its code is loaded", () => {
  it.each([
    ["a pointer press", (button: HTMLElement) => fireEvent.pointerDown(button, { button: 0 })],
    ["Enter", (button: HTMLElement) => fireEvent.keyDown(button, { key: "Enter" })],
    ["the down arrow", (button: HTMLElement) => fireEvent.keyDown(button, { key: "ArrowDown" })],
    ["a click no pointer made", (button: HTMLElement) => fireEvent.click(button)],
  ])("is a closed menu button that opens on %s", async (_how, press) => {
    const { Menu, MenuItem } = await import("./Menu");
    const onSelect = vi.fn();
    render(
      <Menu label="Profile">
        <MenuItem onSelect={onSelect}>Sign out</MenuItem>
      </Menu>,
    );
    const light = screen.getByRole("button", { name: "Profile" });
    // The light button: the full trigger would carry the id its menu points back to.
    expect(light.id).toBe("");
    expect(light.getAttribute("aria-haspopup")).toBe("menu");
    expect(light.getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByRole("menu")).toBeNull();
    await act(async () => press(light));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Sign out" }));
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Profile" }).getAttribute("aria-expanded")).toBe("false");
  });

  it("opens only the menu that was pressed; one mounted later starts closed", async () => {
    const { Menu, MenuItem } = await import("./Menu");
    render(
      <>
        <Menu label="Profile">
          <MenuItem onSelect={() => {}}>Sign out</MenuItem>
        </Menu>
        <Menu label="More">
          <MenuItem onSelect={() => {}}>Rename</MenuItem>
        </Menu>
      </>,
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Profile" })));
    await screen.findByRole("menuitem", { name: "Sign out" });
    expect(screen.queryByRole("menuitem", { name: "Rename" })).toBeNull();
    expect(screen.getByRole("button", { name: "More" }).getAttribute("aria-expanded")).toBe("false");
    render(
      <Menu label="Later">
        <MenuItem onSelect={() => {}}>Archive</MenuItem>
      </Menu>,
    );
    const later = screen.getByRole("button", { name: "Later" });
    expect(later.getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByRole("menuitem", { name: "Archive" })).toBeNull();
  });
});

describe("a tooltip before its code is loaded", () => {
  it("keeps the control's own handlers and shows the hint where the pointer rests", async () => {
    const { IconButton } = await import("./Button");
    const onPointerEnter = vi.fn();
    const onClick = vi.fn();
    render(<IconButton label="Lock" icon={<svg aria-hidden="true" />} onClick={onClick} onPointerEnter={onPointerEnter} />);
    expect(screen.queryByRole("tooltip")).toBeNull();
    // The light button: the full trigger carries the tooltip's state.
    expect(screen.getByRole("button", { name: "Lock" }).hasAttribute("data-state")).toBe(false);
    await act(async () => fireEvent.pointerEnter(screen.getByRole("button", { name: "Lock" })));
    expect(onPointerEnter).toHaveBeenCalledTimes(1);
    expect((await screen.findByRole("tooltip")).textContent).toBe("Lock");
    // The pointer brought the hint, so focus stays where it was.
    expect(document.activeElement).toBe(document.body);
    fireEvent.click(screen.getByRole("button", { name: "Lock" }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("shows no hint when the pointer has left before the code arrives", async () => {
    const { Tooltip } = await import("./Tooltip");
    render(
      <Tooltip content="Lock">
        <button type="button">Lock now</button>
      </Tooltip>,
    );
    const light = screen.getByRole("button", { name: "Lock now" });
    await act(async () => {
      fireEvent.pointerEnter(light);
      fireEvent.pointerLeave(light);
    });
    // The full control is in place once its trigger carries the tooltip's state.
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "Lock now" }).getAttribute("data-state")).toBe("closed"));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
