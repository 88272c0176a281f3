import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { Select } from "./Select";

// jsdom lacks the pointer-capture and scrolling calls the list makes when it opens.
beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});

const options = [
  { value: "system", label: "Same as the system" },
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
];

function Picker({ onValueChange }: { onValueChange: (value: string) => void }) {
  const [value, setValue] = useState("system");
  return (
    <>
      <label htmlFor="look">Theme</label>
      <Select
        id="look"
        value={value}
        onValueChange={(next) => {
          setValue(next);
          onValueChange(next);
        }}
        options={options}
      />
    </>
  );
}

describe("Select", () => {
  it("is named by its label, shows the chosen option and answers the one picked", async () => {
    const onValueChange = vi.fn();
    render(<Picker onValueChange={onValueChange} />);
    const trigger = screen.getByRole("combobox", { name: "Theme" });
    expect(trigger.textContent).toBe("Same as the system");

    await act(async () => fireEvent.keyDown(trigger, { key: "Enter" }));
    const listbox = screen.getByRole("listbox");
    expect([...listbox.querySelectorAll("[role=option]")].map((o) => o.textContent)).toEqual(["Same as the system", "Light", "Dark"]);
    await act(async () => fireEvent.click(screen.getByRole("option", { name: "Dark" })));

    expect(onValueChange).toHaveBeenCalledWith("dark");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("combobox", { name: "Theme" }).textContent).toBe("Dark");
  });
});
