// The peer of the client benchmark: the same JSON-RPC lines to the same server, written and read
// by the least Node code that can (no client library, no checks), one call at a time.
// Usage: node echo_without_client.mjs <server entry> <calls>
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const [entry, callsText] = process.argv.slice(2);
const calls = Number(callsText || 2000);
const server = spawn(process.execPath, [entry, "stdio"], { stdio: ["pipe", "pipe", "ignore"] });
const lines = createInterface({ input: server.stdout });
const waiting = new Map();
lines.on("line", (line) => {
  const id = JSON.parse(line).id;
  const resolve = waiting.get(id);
  if (resolve) {
    waiting.delete(id);
    resolve(line);
  }
});
let nextId = 1;
const request = (method, params) =>
  new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    server.stdin.write(JSON.stringify({ id, jsonrpc: "2.0", method, params }) + "\n");
  });

await request("initialize", {
  capabilities: {},
  clientInfo: { name: "velmoria-studio", version: "0.0.124" },
  protocolVersion: "2025-06-18",
});
server.stdin.write(JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }) + "\n");
for (let i = 0; i < 200; ++i) await request("tools/call", { arguments: { message: "bench" }, name: "echo" });
const start = process.hrtime.bigint();
for (let i = 0; i < calls; ++i) await request("tools/call", { arguments: { message: "bench" }, name: "echo" });
const perCall = Number(process.hrtime.bigint() - start) / calls / 1000;
console.log(perCall.toFixed(1));
server.kill();
