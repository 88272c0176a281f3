import { fireEvent, render, screen } from "@testing-library/react";
import { act, useRef, useState } from "react";
import { describe, expect, it } from "vitest";
import type { VoiceAvailability } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { Dictation } from "./Dictation";
import { spliceAtCursor } from "./splice";

const available: VoiceAvailability = { available: true, needs_permission: false, reason: null };

function Field({ initial }: { initial: string }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const [value, setValue] = useState(initial);
  return (
    <>
      <textarea aria-label="Entry" ref={ref} value={value} onChange={(e) => setValue(e.target.value)} />
      <Dictation field={ref} value={value} onChange={setValue} />
    </>
  );
}

async function mount(handlers: Record<string, Handler>, initial = "") {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <Field initial={initial} />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

const entry = () => screen.getByRole("textbox", { name: "Entry" }) as HTMLTextAreaElement;

describe("splicing at the cursor", () => {
  it.each<[string, number, number, string, string, number]>([
    ["", 0, 0, "hello", "hello", 5],
    ["Dear diary, ", 12, 12, "today", "Dear diary, today", 17],
    ["walked  home", 7, 7, "slowly", "walked slowly home", 13],
    ["replace THIS word", 8, 12, "that", "replace that word", 12],
    ["short", 40, 50, "!", "short!", 6],
    ["abc", 2, 1, "X", "abXc", 3],
  ])("%j at [%d, %d) with %j", (value, start, end, insert, out, cursor) => {
    expect(spliceAtCursor(value, start, end, insert)).toEqual({ value: out, cursor });
  });
});

describe("the dictation microphone", () => {
  it.each<[VoiceAvailability["reason"], string]>([
    ["platform_unsupported", "Dictation is not available on this computer."],
    ["recognizer_unavailable", "Dictation needs the English speech model installed on this computer, with your language set to English."],
    ["mic_permission_denied", "Microphone access is turned off. Allow it in your system settings to dictate."],
  ])("shows no microphone but the message of %s", async (reason, message) => {
    await mount({ voice_availability: () => ({ available: false, needs_permission: false, reason }) });
    expect(screen.queryByRole("button", { name: "Dictate" })).toBeNull();
    expect(screen.getByRole("note").textContent).toBe(message);
  });

  it("offers nothing when the back end cannot say whether dictation works", async () => {
    await mount({ voice_availability: () => {
      throw "voice session unavailable";
    } });
    expect(screen.queryByRole("button", { name: "Dictate" })).toBeNull();
    expect(screen.queryByRole("note")).toBeNull();
    expect(entry()).toBeTruthy();
  });

  it("splices what was heard at the cursor the field had when recording started", async () => {
    const stop = deferred<{ text: string }>();
    const bridge = await mount(
      { voice_availability: () => available, voice_transcribe_start: () => null, voice_transcribe_stop: () => stop.promise },
      "Morning. Evening.",
    );
    entry().setSelectionRange(9, 9);
    fireEvent.click(screen.getByRole("button", { name: "Dictate" }));
    await act(() => flush(10));
    expect(screen.getByRole("status").textContent).toBe("Listening. Speak, then stop to add your words at the cursor.");
    // Moving the cursor while recording does not move where the words go.
    entry().setSelectionRange(0, 0);
    fireEvent.click(screen.getByRole("button", { name: "Stop dictation" }));
    stop.resolve({ text: "Walked the dog. " });
    await act(() => flush(10));
    expect(entry().value).toBe("Morning. Walked the dog. Evening.");
    expect(bridge.callsOf("voice_transcribe_start")).toHaveLength(1);
    expect(bridge.callsOf("voice_transcribe_stop")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Dictate" })).toBeTruthy();
  });

  it("asks for permission first when the verdict needs it, and stops at a refusal", async () => {
    const bridge = await mount({
      voice_availability: () => ({ available: true, needs_permission: true, reason: null }),
      voice_request_permissions: () => ({ available: false, needs_permission: false, reason: "speech_permission_denied" }),
      voice_transcribe_start: () => null,
    });
    fireEvent.click(screen.getByRole("button", { name: "Dictate" }));
    await act(() => flush(10));
    expect(bridge.callsOf("voice_request_permissions")).toHaveLength(1);
    expect(bridge.callsOf("voice_transcribe_start")).toHaveLength(0);
    expect(screen.getByRole("note").textContent).toBe("Speech recognition is turned off. Allow it in your system settings to dictate.");
  });

  it("keeps the text and shows why when recording cannot start", async () => {
    await mount(
      {
        voice_availability: () => available,
        voice_transcribe_start: () => {
          throw "runtime error: audio engine failed to start: Connection refused";
        },
      },
      "kept",
    );
    fireEvent.click(screen.getByRole("button", { name: "Dictate" }));
    await act(() => flush(10));
    expect(screen.getByRole("alert").textContent).toBe("Dictation stopped: runtime error: audio engine failed to start: Connection refused");
    expect(entry().value).toBe("kept");
    expect(screen.getByRole("button", { name: "Dictate" })).toBeTruthy();
  });

  it("adds nothing when nothing was said", async () => {
    await mount({ voice_availability: () => available, voice_transcribe_start: () => null, voice_transcribe_stop: () => ({ text: "" }) }, "as it was");
    fireEvent.click(screen.getByRole("button", { name: "Dictate" }));
    await act(() => flush(10));
    fireEvent.click(screen.getByRole("button", { name: "Stop dictation" }));
    await act(() => flush(10));
    expect(entry().value).toBe("as it was");
  });
});
