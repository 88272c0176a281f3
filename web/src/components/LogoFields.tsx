import type { ChangeEvent } from "react";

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
