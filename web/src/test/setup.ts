// React reads this to know tests wrap updates in act().
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach } from "vitest";
import { loadBackendSentences } from "../lib/backend-sentence";
import { resetWindowSession } from "../shell/window-session";
import { forgetSaid } from "./fake-bridge";

// The suite runs beside the whole C++ test suite on a busy machine: a page that renders in 50 ms
// alone can take seconds there (its modules are transformed on first use), so waits for text allow
// fifteen, inside the twenty a test may take.
configure({ asyncUtilTimeout: 15000 });

// A Spanish page loads the back end's sentences after its first paint; tests read them at once.

beforeAll(() => loadBackendSentences());

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
  resetWindowSession();
});

afterEach(() => {
  cleanup();
  delete window.__VELMORIA_BRIDGE__;
  forgetSaid();
});
