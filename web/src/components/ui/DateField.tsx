import { useEffect, useRef, useState } from "react";
import { defineTexts, useLocale, useTexts } from "../../i18n/locale";
import { localeTag } from "../../lib/format";
import { FIRST_YEAR, LAST_YEAR, dayPattern, readTypedDay, showTypedDay, spellTypedDay } from "../../lib/typed-date";
import { Field } from "./Field";

export const dateFieldTexts = defineTexts(
  {
    day: "DD",
    month: "MM",
    year: "YYYY",
    typeAs: (pattern: string) => `Type the date as ${pattern}.`,
    notADate: (pattern: string) => `That is not a date on the calendar. Type it as ${pattern}, for example with the numbers only.`,
    yearOutOfRange: (year: string, pattern: string) =>
      `The year ${year} is out of range: type a year from ${FIRST_YEAR} to ${LAST_YEAR}, as ${pattern}.`,
  },
  {
    day: "DD",
    month: "MM",
    year: "AAAA",
    typeAs: (pattern: string) => `Escribe la fecha como ${pattern}.`,
    notADate: (pattern: string) => `Esa no es una fecha del calendario. Escríbela como ${pattern}, por ejemplo solo con los números.`,
    yearOutOfRange: (year: string, pattern: string) =>
      `El año ${year} está fuera de rango: escribe un año entre ${FIRST_YEAR} y ${LAST_YEAR}, como ${pattern}.`,
  },
);

/**
 * A calendar day typed as the member's language writes it. `value` and `onChange` carry the
 * "YYYY-MM-DD" the records keep ("" for none); text that is not a day is kept on screen, said
 * under the field and marks the field invalid, so its form is not sent with another day.
 */
export function DateField({
  id,
  label,
  value,
  onChange,
  hint,
}: {
  id?: string;
  label: string;
  value: string;
  onChange: (iso: string) => void;
  hint?: string;
}) {
  const t = useTexts(dateFieldTexts);
  const { language } = useLocale();
  const tag = localeTag(language);
  const pattern = dayPattern(tag, { day: t.day, month: t.month, year: t.year });
  const [text, setText] = useState(() => showTypedDay(value, tag));
  const [refused, setRefused] = useState(false);
  // The value this field last handed on: a new one from outside (a form reset, a loaded record) replaces the text.
  const handed = useRef(value);
  const shownIn = useRef(tag);
  const input = useRef<HTMLInputElement>(null);
  // Entering the field selects its day, so a day typed over it replaces it whole, as a date field's
  // own segments would; the click that focused it must not put the caret back.
  const pressing = useRef(false);
  const focusedByPointer = useRef(false);

  useEffect(() => {
    // A new value from outside, or the language changed under a day already shown: write it anew.
    if (value === handed.current && tag === shownIn.current) return;
    const retell = value !== handed.current || readTypedDay(text, shownIn.current).kind !== "invalid";
    handed.current = value;
    shownIn.current = tag;
    if (!retell) return;
    setText(showTypedDay(value, tag));
    setRefused(false);
  }, [value, tag, text]);

  const read = readTypedDay(text, tag);
  const invalid = read.kind === "invalid";
  const message =
    read.kind === "invalid" && "yearOutOfRange" in read ? t.yearOutOfRange(read.yearOutOfRange, pattern) : t.notADate(pattern);
  useEffect(() => {
    input.current?.setCustomValidity(invalid ? message : "");
  }, [invalid, message]);

  const change = (next: string) => {
    setText(next);
    const typed = readTypedDay(next, tag);
    if (typed.kind === "invalid") return;
    setRefused(false);
    const iso = typed.kind === "day" ? typed.iso : "";
    handed.current = iso;
    if (iso !== value) onChange(iso);
  };

  const spelled = read.kind === "day" ? spellTypedDay(read.iso, tag) : null;
  const saidWrong = refused && invalid;
  // The day read, in words; else how to type one, which the refusal already says when it shows.
  const shownHint = [hint, spelled ?? (saidWrong ? null : t.typeAs(pattern))].filter(Boolean).join(" ") || undefined;
  return (
    <Field id={id} label={label} hint={shownHint} error={saidWrong ? message : undefined}>
      {(control) => (
        <input
          {...control}
          ref={input}
          data-testid={id}
          type="text"
          inputMode="numeric"
          autoComplete="off"
          placeholder={pattern}
          value={text}
          onChange={(e) => change(e.target.value)}
          onMouseDown={() => (pressing.current = true)}
          onFocus={(e) => {
            e.currentTarget.select();
            focusedByPointer.current = pressing.current;
          }}
          onMouseUp={(e) => {
            if (focusedByPointer.current) e.preventDefault();
            pressing.current = focusedByPointer.current = false;
          }}
          onBlur={() => {
            focusedByPointer.current = false;
            if (read.kind === "day") setText(showTypedDay(read.iso, tag));
            else if (invalid) setRefused(true);
          }}
          onInvalid={(e) => {
            // The refusal under the field says it, in every engine alike; no bubble of the engine's own.
            e.preventDefault();
            setRefused(true);
            if (!document.activeElement?.matches(":invalid")) e.currentTarget.focus();
          }}
        />
      )}
    </Field>
  );
}
