// React reads this to know tests wrap updates in act().
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { resetWindowSession } from "../shell/window-session";

// The suite runs beside the whole C++ test suite on a busy machine: a page that renders in 50 ms
// alone can take over a second there, so waits for text allow five.
configure({ asyncUtilTimeout: 5000 });

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
  resetWindowSession();
});

afterEach(() => {
  cleanup();
  delete window.__VELMORIA_BRIDGE__;
});
