// Preloaded into a published server that listens on every interface: its listening sockets bind
// 127.0.0.1 on a free port instead, and the address it got is printed as the first line of
// standard output ("http://127.0.0.1:PORT"), which is how the tests find it.
import net from "node:net";

const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  const callback = typeof args[args.length - 1] === "function" ? args.pop() : undefined;
  this.once("listening", () => {
    process.stdout.write(`http://127.0.0.1:${this.address().port}\n`);
  });
  return listen.call(this, 0, "127.0.0.1", callback);
};
