#!/usr/bin/env python3
"""The desktop host's start with the plug-in against the same host without it
(--no-plugin), and what the plug-in costs in memory before any DocuSign command.

    python3 bench/host_start_bench.py --bin BUILD/bin [--runs N] [--settle S]

Needs a display (scripts/bench.sh runs it under xvfb-run). Each run starts the
host on a small PDF through its automation protocol and times the whole process
from its start to the "ready" event (the main window up, the document open, the
plug-in loaded and its elements made); the two kinds of run take turns, and the
figures are medians. After `settle` seconds the resident memory of the host and
of every process it started is summed.

Targets: start with the plug-in <= 1.15 x without it; idle memory with the
plug-in <= idle memory without it + 10 MiB. Exit status 1 when one is missed.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import qvdriver  # noqa: E402

MIB = 1024 * 1024


def descendants(pid):
    """`pid` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def resident(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    """User and system time the process has used so far, all its threads."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def one_run(args, pdf, work, plugin):
    """(seconds from start to ready, CPU seconds used by then, resident bytes over
    all processes once settled)."""
    start = time.monotonic()
    host = qvdriver.Host(os.path.join(args.bin, "quarvel-host"), [pdf], plugin=plugin,
                         stderr_path=os.path.join(work, "host.log"))
    try:
        host.wait_event({"event": "ready"}, timeout=60)
        ready = time.monotonic() - start
        cpu = cpu_seconds(host.proc.pid)
        if plugin is None and not host.state()["plugin"]["loaded"]:
            raise qvdriver.HostError("the plug-in did not load")
        time.sleep(args.settle)
        memory = sum(resident(p) for p in descendants(host.proc.pid))
        return ready, cpu, memory
    finally:
        host.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("QV_BENCH_RUNS", "9")))
    parser.add_argument("--settle", type=float, default=1.0)
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    work = tempfile.mkdtemp(prefix="qv-host-start-")
    try:
        pdf = os.path.join(work, "start.pdf")
        qvdriver.write_tiny_pdf(pdf, "Start")
        one_run(args, pdf, work, None)  # warm-up: the files in the page cache
        one_run(args, pdf, work, "")
        with_plugin, without = [], []
        print("%-5s %10s %10s %7s %11s %11s %11s %11s" % (
            "run", "plugin_ms", "none_ms", "ratio", "plugin_cpu", "none_cpu", "plugin_MiB",
            "none_MiB"))
        for i in range(args.runs):
            # Turn about, so both kinds see the same load of the machine.
            first, second = (None, "") if i % 2 == 0 else ("", None)
            results = {first: one_run(args, pdf, work, first),
                       second: one_run(args, pdf, work, second)}
            with_plugin.append(results[None])
            without.append(results[""])
            w, n = results[None], results[""]
            print("%-5d %10.1f %10.1f %7.2f %11.0f %11.0f %11.1f %11.1f" % (
                i + 1, w[0] * 1000, n[0] * 1000, w[0] / n[0], w[1] * 1000, n[1] * 1000,
                w[2] / MIB, n[2] / MIB))
        one, five, _ = os.getloadavg()
        print("machine: load %.1f/%.1f on %d cores" % (one, five, os.cpu_count() or 0))
        start_with = statistics.median(r[0] for r in with_plugin) * 1000
        start_without = statistics.median(r[0] for r in without) * 1000
        idle_with = statistics.median(r[2] for r in with_plugin) / MIB
        idle_without = statistics.median(r[2] for r in without) / MIB
        ratio = start_with / start_without
        pairs = statistics.median(w[0] / n[0] for w, n in zip(with_plugin, without))
        cpu_with = statistics.median(r[1] for r in with_plugin) * 1000
        cpu_without = statistics.median(r[1] for r in without) * 1000
        print("ratio of the pairs' times: median %.2f; CPU time to ready: %.0f ms with the "
              "plug-in, %.0f ms without (%.2fx)" % (pairs, cpu_with, cpu_without,
                                                   cpu_with / cpu_without))
        start_met = ratio <= 1.15
        print("BENCH|Host start: process start -> ready, with the plug-in|%.1f ms|%.1f ms|"
              "%.2fx|<= 1.15x|%s" % (start_with, start_without, ratio,
                                     "met" if start_met else "not met"))
        extra = idle_with - idle_without
        idle_met = extra <= 10
        print("BENCH|Host idle memory, all processes, with the plug-in|%.1f MiB|%.1f MiB|"
              "%.2fx|<= +10 MiB|%s (+%.1f MiB)"
              % (idle_with, idle_without, idle_with / idle_without,
                 "met" if idle_met else "not met", extra))
        return 0 if start_met and idle_met else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
