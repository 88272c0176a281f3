import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { IconButton } from "./Button";
import { Menu, MenuItem } from "./Menu";
import { Dialog } from "./Dialog";
import { Field, TextField } from "./Field";
import { GrowingTextarea } from "./GrowingTextarea";
import { Tabs } from "./Tabs";

function DialogHarness({ onClose = () => {} }: { onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <Dialog
        open={open}
        onOpenChange={(next) => {
          setOpen(next);
          if (!next) onClose();
        }}
        title="Rename"
        closeLabel="Close"
        actions={<button type="button">Save</button>}
      >
        <input aria-label="Name" />
      </Dialog>
    </>
  );
}

describe("Dialog", () => {
  it("takes focus when it opens, closes on Escape and gives focus back to what opened it", async () => {
    const onClose = vi.fn();
    render(<DialogHarness onClose={onClose} />);
    const opener = screen.getByRole("button", { name: "Open" });
    opener.focus();
    await act(async () => fireEvent.click(opener));
    // The first dialog to open loads the dialog's code.
    const dialog = await screen.findByRole("dialog", { name: "Rename" });
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(dialog.getAttribute("aria-modal") ?? "true").toBe("true");

    await act(async () => fireEvent.keyDown(document.activeElement ?? dialog, { key: "Escape" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(onClose).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it("closes from its corner button", async () => {
    render(<DialogHarness />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Open" })));
    const close = await screen.findByRole("button", { name: "Close" });
    await act(async () => fireEvent.click(close));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("Field", () => {
  const cases: { name: string; hint?: string; error?: string; describedBy: string[]; invalid: boolean }[] = [
    { name: "bare", describedBy: [], invalid: false },
    { name: "hint only", hint: "At most 60 characters.", describedBy: ["At most 60 characters."], invalid: false },
    { name: "error only", error: "This name is taken.", describedBy: ["This name is taken."], invalid: true },
    { name: "hint and error", hint: "At most 60 characters.", error: "This name is taken.", describedBy: ["At most 60 characters.", "This name is taken."], invalid: true },
  ];

  it.each(cases)("ties label, hint and error to the control ($name)", ({ hint, error, describedBy, invalid }) => {
    render(
      <Field label="Your name" hint={hint} error={error}>
        {(control) => <input {...control} />}
      </Field>,
    );
    const input = screen.getByLabelText("Your name");
    const ids = (input.getAttribute("aria-describedby") ?? "").split(" ").filter(Boolean);
    expect(ids.map((id) => document.getElementById(id)?.textContent)).toEqual(describedBy);
    expect(input.getAttribute("aria-invalid")).toBe(invalid ? "true" : null);
  });

  it("keeps two fields' hints apart when neither names an id", () => {
    render(
      <>
        <Field label="First" hint="First hint">
          {(control) => <input {...control} />}
        </Field>
        <Field label="Second" hint="Second hint">
          {(control) => <input {...control} />}
        </Field>
      </>,
    );
    const hintOf = (label: string) => document.getElementById(screen.getByLabelText(label).getAttribute("aria-describedby") ?? "")?.textContent;
    expect([hintOf("First"), hintOf("Second")]).toEqual(["First hint", "Second hint"]);
  });

  it("TextField wires its error as well as its hint", () => {
    render(<TextField id="display-name" label="Your name" hint="Shown in greetings." error="Too long." defaultValue="" />);
    const input = screen.getByLabelText("Your name");
    expect(input.getAttribute("aria-describedby")).toBe("display-name-hint display-name-error");
    expect(input.getAttribute("aria-invalid")).toBe("true");
  });
});

describe("Tabs", () => {
  const tabs = [
    { value: "sources", label: "Sources", content: <p>Sources panel</p> },
    { value: "accounts", label: "Accounts", content: <p>Accounts panel</p> },
    { value: "tools", label: "Tools", content: <p>Tools panel</p> },
  ];

  const keyCases: { key: string; from: string; to: string }[] = [
    { key: "ArrowRight", from: "Sources", to: "Accounts" },
    { key: "ArrowLeft", from: "Accounts", to: "Sources" },
    { key: "ArrowLeft", from: "Sources", to: "Tools" },
    { key: "End", from: "Sources", to: "Tools" },
    { key: "Home", from: "Tools", to: "Sources" },
  ];

  it.each(keyCases)("$key on $from moves to and shows $to", async ({ key, from, to }) => {
    render(<Tabs label="Parts" tabs={tabs} defaultValue={from.toLowerCase()} />);
    const start = screen.getByRole("tab", { name: from });
    act(() => start.focus());
    await act(async () => fireEvent.keyDown(start, { key }));
    const target = screen.getByRole("tab", { name: to });
    // The roving focus moves on the next tick.
    await waitFor(() => expect(document.activeElement).toBe(target));
    expect(target.getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("tabpanel").textContent).toBe(`${to} panel`);
  });

  it("chooses a tab on a click alone, as a screen reader's activation sends it", async () => {
    render(<Tabs label="Parts" tabs={tabs} />);
    await act(async () => fireEvent.click(screen.getByRole("tab", { name: "Accounts" })));
    expect(screen.getByRole("tab", { name: "Accounts" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("tabpanel").textContent).toBe("Accounts panel");
  });

  it("names its tab list and reports the chosen tab", async () => {
    const onValueChange = vi.fn();
    render(<Tabs label="Parts" tabs={tabs} onValueChange={onValueChange} />);
    expect(screen.getByRole("tablist", { name: "Parts" })).toBeTruthy();
    await act(async () => fireEvent.mouseDown(screen.getByRole("tab", { name: "Tools" }), { button: 0 }));
    expect(onValueChange).toHaveBeenCalledWith("tools");
  });
});

describe("GrowingTextarea", () => {
  function Box({ onEnter }: { onEnter: () => void }) {
    const [value, setValue] = useState("");
    return <GrowingTextarea aria-label="Question" value={value} onChange={(e) => setValue(e.target.value)} onEnter={onEnter} />;
  }

  const cases: { name: string; init: KeyboardEventInit; sends: boolean }[] = [
    { name: "Enter sends", init: { key: "Enter" }, sends: true },
    { name: "Shift+Enter adds a line", init: { key: "Enter", shiftKey: true }, sends: false },
    { name: "another key only types", init: { key: "a" }, sends: false },
  ];

  it.each(cases)("$name", ({ init, sends }) => {
    const onEnter = vi.fn();
    render(<Box onEnter={onEnter} />);
    const box = screen.getByRole("textbox", { name: "Question" });
    const notPrevented = fireEvent.keyDown(box, init);
    expect(onEnter).toHaveBeenCalledTimes(sends ? 1 : 0);
    expect(notPrevented).toBe(!sends);
  });

  it("grows to the text's height and no further than its row limit", () => {
    const onEnter = vi.fn();
    render(<Box onEnter={onEnter} />);
    const box = screen.getByRole("textbox", { name: "Question" }) as HTMLTextAreaElement;
    box.style.lineHeight = "20px";
    const height = vi.spyOn(box, "scrollHeight", "get");
    height.mockReturnValue(60);
    fireEvent.change(box, { target: { value: "a\nb\nc" } });
    expect(box.style.height).toBe("60px");
    expect(box.style.overflowY).toBe("hidden");
    height.mockReturnValue(400);
    fireEvent.change(box, { target: { value: "a\nb\nc\nd\ne\nf\ng\nh\ni\nj" } });
    expect(box.style.height).toBe("160px");
    expect(box.style.overflowY).toBe("auto");
  });
});

describe("IconButton", () => {
  it("is named by its label and shows the label as a tooltip on keyboard focus", async () => {
    const onClick = vi.fn();
    render(<IconButton label="Lock" icon={<svg aria-hidden="true" />} onClick={onClick} />);
    const button = screen.getByRole("button", { name: "Lock" });
    expect(button.textContent).toBe("");
    await act(async () => button.focus());
    const tip = await screen.findByRole("tooltip");
    expect(tip.textContent).toBe("Lock");
    // The hint's code arrives on that first focus and replaces the button; focus stays on it.
    const shown = screen.getByRole("button", { name: "Lock" });
    expect(document.activeElement).toBe(shown);
    fireEvent.click(shown);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe("Menu", () => {
  const menu = (onSelect = () => {}) =>
    render(
      <Menu label="Profile">
        <MenuItem onSelect={onSelect}>Sign out</MenuItem>
      </Menu>,
    );

  it.each([
    ["a click no pointer made (assistive technology, a script)", (trigger: HTMLElement) => fireEvent.click(trigger)],
    ["Enter on the button", (trigger: HTMLElement) => fireEvent.keyDown(trigger, { key: "Enter" })],
  ])("opens on %s and closes once an item is chosen", async (_how, open) => {
    const onSelect = vi.fn();
    menu(onSelect);
    await act(async () => {
      open(screen.getByRole("button", { name: "Profile" }));
    });
    // The first press may load the menu's code, which replaces the button as it opens.
    const item = await screen.findByRole("menuitem", { name: "Sign out" });
    const trigger = screen.getByRole("button", { name: "Profile" });
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(item);
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(trigger.getAttribute("aria-expanded")).toBe("false");
  });
});

