#!/usr/bin/env python3
"""Counts the system calls of one process's own threads in an `strace -f` log, leaving out the
children it started (a tool server, say), which `strace -c -f` would count with it.

    strace -f -o trace.log <bench> --benchmark_filter=... ; bench/support/own_syscalls.py trace.log [per]

Prints each call's count, divided by `per` when given: a number, or the name of a call the side
makes once (`ppoll` for a tool-server exchange), whose count is then the number of calls. A bench
runs its loop more than once while it sizes it, so the iterations it prints are not all it made.
"""
import collections
import re
import sys

LINE = re.compile(r"^(\d+)\s+(?:<\.\.\. (\w+) resumed>|(\w+)\()")
RESULT = re.compile(r"=\s+(\d+)\s*(?:<[^>]*>)?\s*$")


def main():
    path = sys.argv[1]
    per = sys.argv[2] if len(sys.argv) > 2 else "1"
    ours = None
    pending = {}  # thread -> whether its unfinished clone makes a thread
    counts = collections.Counter()
    with open(path, errors="replace") as log:
        for line in log:
            m = LINE.match(line)
            if not m:
                continue
            pid = int(m.group(1))
            name = m.group(2) or m.group(3)
            if ours is None:
                ours = {pid}
            if pid not in ours:
                continue
            resumed = m.group(2) is not None
            if not resumed:
                counts[name] += 1
            if name in ("clone", "clone3"):
                if not resumed:
                    pending[pid] = "CLONE_THREAD" in line
                if "<unfinished" in line:
                    continue
                r = RESULT.search(line)
                if r and pending.pop(pid, False):
                    ours.add(int(r.group(1)))
    calls = float(counts[per]) if per in counts else float(per)
    for name, n in counts.most_common():
        print(f"{name:24} {n / calls:10.2f}")


if __name__ == "__main__":
    main()
