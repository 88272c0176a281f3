import { createRoot } from "react-dom/client";
import { App } from "./App";
import { inDesktopShell, invoke } from "./bridge";
import { pluginUpdater, setShellUpdater } from "./root/updater";
import "./styles/app.css";

// Before the first render, so the banner's first check on mount has the shell's updater.
if (inDesktopShell()) setShellUpdater(pluginUpdater((cmd) => invoke(cmd)));

const root = document.getElementById("root");
if (root) createRoot(root).render(<App />);
