import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { NOT_FOUND_FILES, PAGE_PATHS, exportFileOf } from "./src/routing/paths.ts";

const root = import.meta.dirname;
const template = resolve(root, "page.html");

// One HTML file per route, all made from page.html. The files exist only inside the build, so
// adding a route is one line in src/routing/paths.ts and nothing is copied by hand.
const pageFiles = [...PAGE_PATHS.map(exportFileOf), ...NOT_FOUND_FILES];
const pageIds = new Set(pageFiles.map((file) => resolve(root, file)));

function routePages(): Plugin {
  return {
    name: "velmoria-route-pages",
    enforce: "pre",
    resolveId(id) {
      return pageIds.has(id) ? id : null;
    },
    load(id) {
      return pageIds.has(id) ? readFileSync(template, "utf8") : null;
    },
    configureServer(server) {
      // The development server answers every route with the same page.
      server.middlewares.use(async (req, res, next) => {
        const path = (req.url ?? "/").split("?")[0];
        if (path.includes(".") && !path.endsWith(".html")) return next();
        const html = await server.transformIndexHtml(req.url ?? "/", readFileSync(template, "utf8"));
        res.setHeader("Content-Type", "text/html; charset=utf-8");
        res.end(html);
      });
    },
  };
}

export default defineConfig({
  root,
  appType: "mpa",
  envPrefix: ["VITE_", "NEXT_PUBLIC_POSTHOG_"],
  plugins: [routePages(), react()],
  build: {
    outDir: "out",
    emptyOutDir: true,
    assetsDir: "assets",
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: Object.fromEntries(pageFiles.map((file) => [file.replace(/\.html$/, ""), resolve(root, file)])),
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    testTimeout: 20000,
  },
});
