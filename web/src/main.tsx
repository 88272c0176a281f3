import { createRoot } from "react-dom/client";
import { App } from "./App";
import { inDesktopShell, listen } from "./bridge";
import { bridgeUpdater, setShellUpdater } from "./root/updater";
import "./styles/app.css";

// Before the first render, so an announcement that comes while the page loads is kept.
if (inDesktopShell()) setShellUpdater(bridgeUpdater(listen));

const root = document.getElementById("root");
if (root) createRoot(root).render(<App />);
