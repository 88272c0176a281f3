import type { ChangeEvent } from "react";
import { FilePick } from "./ui/FilePick";

/** A picked image as a data URL, the form the workspace logo is sent in. */
export function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

type Pick = (e: ChangeEvent<HTMLInputElement>) => void;

/** A workspace's light and dark logo, each picked from an image file; the dark one's id is `${id}-dark`. */
export function LogoFields({ id, lightLabel, darkLabel, onLight, onDark }: { id: string; lightLabel: string; darkLabel: string; onLight: Pick; onDark: Pick }) {
  return (
    <>
      <FilePick id={id} label={lightLabel} accept="image/*" onChange={onLight} />
      <FilePick id={`${id}-dark`} label={darkLabel} accept="image/*" onChange={onDark} />
    </>
  );
}
