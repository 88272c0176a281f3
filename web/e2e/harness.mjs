// The programs of an end-to-end run: the stand-ins and the headless driver as child processes
// whose output lines can be awaited, and Debian's Chromium driven by playwright-core.
import { spawn } from "node:child_process";
import { createWriteStream, mkdirSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const STEP_TIMEOUT_MS = 30_000;

/** A child program; its standard output is read as lines, its standard error goes to a log file. */
export class Program {
  constructor(name, path, args, { artefacts, env = {} }) {
    this.name = name;
    this.lines = [];
    this.waiters = [];
    this.child = spawn(path, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"] });
    const log = createWriteStream(join(artefacts, `${name}.log`));
    const out = createWriteStream(join(artefacts, `${name}.out`));
    this.child.stderr.pipe(log);
    this.exited = new Promise((resolve) => this.child.on("exit", (code, signal) => resolve({ code, signal })));
    let buffered = "";
    this.child.stdout.setEncoding("utf8");
    this.child.stdout.on("data", (chunk) => {
      out.write(chunk);
      buffered += chunk;
      let end;
      while ((end = buffered.indexOf("\n")) >= 0) {
        this.accept(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
      }
    });
    this.exited.then(() => {
      for (const waiter of this.waiters.splice(0)) waiter.fail(new Error(`${name} ended before printing ${waiter.what}`));
    });
  }

  accept(line) {
    this.lines.push(line);
    this.waiters = this.waiters.filter((waiter) => !waiter.offer(line));
  }

  /** The first line (from `from` on) that `matches`; fails after `timeout` ms or if the program ends. */
  waitForLine(what, matches, { from = 0, timeout = STEP_TIMEOUT_MS } = {}) {
    const seen = this.lines.slice(from).find(matches);
    if (seen !== undefined) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error(`${this.name}: no ${what} within ${timeout} ms`));
      }, timeout);
      const waiter = {
        what,
        offer: (line) => {
          if (!matches(line)) return false;
          clearTimeout(timer);
          resolve(line);
          return true;
        },
        fail: (error) => {
          clearTimeout(timer);
          reject(error);
        },
      };
      this.waiters.push(waiter);
    });
  }

  /** The JSON output lines (from `from` on) that `matches`, waiting for the first one. */
  async waitForJson(what, matches, options) {
    const line = await this.waitForLine(what, (text) => matches(parseJson(text)), options);
    return JSON.parse(line);
  }

  send(message) {
    this.child.stdin.write(`${JSON.stringify(message)}\n`);
  }

  /** Ends the program (its input first for the driver, then SIGTERM) and answers its exit. */
  async stop({ closeInput = false, grace = 10_000 } = {}) {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return this.exited;
    if (closeInput) this.child.stdin.end();
    else this.child.kill("SIGTERM");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), grace);
    const exit = await this.exited;
    clearTimeout(timer);
    return exit;
  }
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** A stand-in started on a free loopback port; its first output line is its base URL. */
export async function startStandin(name, path, artefacts, args = []) {
  const program = new Program(name, path, args, { artefacts });
  const url = await program.waitForLine("base URL", (line) => line.startsWith("http://127.0.0.1:"));
  return { program, url };
}

/** Debian's Chromium, headless, on a profile folder of its own. */
export async function launchBrowser(artefacts) {
  const profile = join(artefacts, "chromium-profile");
  mkdirSync(profile, { recursive: true });
  return chromium.launchPersistentContext(profile, {
    executablePath: process.env.VELMORIA_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width: 1280, height: 800 },
    locale: "en-US",
  });
}
