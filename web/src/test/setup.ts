// React reads this to know tests wrap updates in act().
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { resetWindowSession } from "../shell/window-session";

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
  resetWindowSession();
});

afterEach(() => {
  cleanup();
  delete window.__VELMORIA_BRIDGE__;
});
