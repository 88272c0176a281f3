import type { ChangeEvent } from "react";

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
      <div className="field">
        <label htmlFor={id}>{lightLabel}</label>
        <input id={id} type="file" accept="image/*" onChange={onLight} />
      </div>
      <div className="field">
        <label htmlFor={`${id}-dark`}>{darkLabel}</label>
        <input id={`${id}-dark`} type="file" accept="image/*" onChange={onDark} />
      </div>
    </>
  );
}
