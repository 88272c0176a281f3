import { createContext, useContext, useMemo, useState, type ReactNode } from "react";

// Open/closed state of the shell's overlays, so any page can open the palette or the sheet.

interface Overlays {
  paletteOpen: boolean;
  setPaletteOpen: (open: boolean) => void;
  addWorkspaceOpen: boolean;
  setAddWorkspaceOpen: (open: boolean) => void;
}

const OverlayContext = createContext<Overlays | null>(null);

export function OverlayProvider({ children }: { children: ReactNode }) {
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [addWorkspaceOpen, setAddWorkspaceOpen] = useState(false);
  const value = useMemo(
    () => ({ paletteOpen, setPaletteOpen, addWorkspaceOpen, setAddWorkspaceOpen }),
    [paletteOpen, addWorkspaceOpen],
  );
  return <OverlayContext.Provider value={value}>{children}</OverlayContext.Provider>;
}

export function useOverlays(): Overlays {
  const state = useContext(OverlayContext);
  if (!state) throw new Error("useOverlays() called outside <OverlayProvider>");
  return state;
}
