#!/usr/bin/env python3
"""Memory while signing a large PDF in the real desktop host (GTK + WebKitGTK),
counted over every process the host started, against a private local service.

    python3 bench/sign_memory_bench.py --bin BUILD/bin [--mib 100 200] [--work DIR]
        [--interval-ms 5]

Needs a display (scripts/bench.sh runs it under xvfb-run).

For each document size, a fresh local service and a fresh host: the member logs
in with a first Sign of a small PDF (its tab is closed), then the large PDF
(bench/make_pdf.py) is opened and drawn. Idle is the memory of the host and
all its descendants (found by walking /proc/<pid>/task/*/children: the WebKit
web and network processes and whatever they started) once that has settled.
Then Sign is pressed on the large PDF and the whole tree is sampled every few
milliseconds until the signing page has loaded in the session tab: the read
and upload of the document through CreateEnvelope, SendEnvelope, the token
and the page with its images. Each sample is the sum over the processes alive
at that moment; the peak is the largest sum.

Memory is PSS (smaps_rollup: each shared page counted once over all
processes, split between its users), the figure the target is judged on; the
sum of RSS (shared pages counted in every process) is printed beside it.
Target: peak <= idle + 40 MiB at every size. After the session tab is closed
it also says whether WebKit's network process is still alive and what it holds.

Exit status 1 when a target is missed.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The driver of the end-to-end tests, without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import qvdriver  # noqa: E402

EMAIL = "demo@quarvel.example"
PASSWORD = "demo-pass-1"
MIB = 1024 * 1024
BUDGET = 40 * MIB


def descendants(pid):
    """The process and every process below it, by the kernel's children lists."""
    found, stack = [], [pid]
    while stack:
        p = stack.pop()
        found.append(p)
        try:
            tasks = os.listdir("/proc/%d/task" % p)
        except OSError:
            continue
        for t in tasks:
            try:
                with open("/proc/%d/task/%s/children" % (p, t)) as f:
                    stack.extend(int(c) for c in f.read().split())
            except OSError:
                pass
    return found


def name_of(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def memory_of(pid):
    """(PSS, RSS) in bytes, or None once the process is gone."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            pss = rss = None
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1]) * 1024
                elif line.startswith("Rss:"):
                    rss = int(line.split()[1]) * 1024
            if pss is None or rss is None:
                return None
            return pss, rss
    except OSError:
        return None


def resident_kinds(pid):
    """The process's resident memory by kind (anonymous, file, shared memory), bytes."""
    kinds = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key = line.split(":")[0]
                if key in ("RssAnon", "RssFile", "RssShmem"):
                    kinds[key[3:]] = int(line.split()[1]) * 1024
    except OSError:
        pass
    return kinds


def kinds_text(kinds):
    return ", ".join("%s %.1f" % (k.lower(), v / MIB) for k, v in sorted(kinds.items()))


def tree_memory(pid):
    """{pid: (name, PSS, RSS)} over the process and its descendants."""
    out = {}
    for p in descendants(pid):
        m = memory_of(p)
        if m:
            out[p] = (name_of(p), m[0], m[1])
    return out


def totals(tree):
    return sum(v[1] for v in tree.values()), sum(v[2] for v in tree.values())


def private_total(pids):
    """Anonymous and shared memory resident over the processes: what they made
    themselves, without the file pages of libraries other processes on the
    machine may share (which move PSS when unrelated programs run)."""
    total = 0
    for p in pids:
        k = resident_kinds(p)
        total += k.get("Anon", 0) + k.get("Shmem", 0)
    return total


class TreeWatch:
    """Samples the tree's summed memory until stopped; keeps the largest sum and
    the tree as it was at that moment."""

    def __init__(self, pid, interval):
        self.pid = pid
        self.interval = interval
        self.peak_pss = 0
        self.peak_rss = 0
        self.peak_tree = {}
        self.peak_host_kinds = {}
        self.peak_private = 0
        self.samples = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            tree = tree_memory(self.pid)
            if not tree:
                return
            pss, rss = totals(tree)
            self.samples += 1
            if pss > self.peak_pss:
                self.peak_pss, self.peak_tree = pss, tree
                self.peak_host_kinds = resident_kinds(self.pid)
            self.peak_rss = max(self.peak_rss, rss)
            self.peak_private = max(self.peak_private, private_total(tree.keys()))
            self._stop.wait(self.interval)

    def stop(self):
        self._stop.set()
        self._thread.join()


def service_page(sim):
    return {"event": "navigate_complete",
            "contains": {"url": "https://localhost:%d/" % sim.ready["https_port"]}}


def press_sign(host):
    since = host.last_seq()
    host.request("press_toolbar_button", name="docuSignButton")
    host.wait_event({"event": "menu_shown"}, since=since)
    since = host.last_seq()
    host.request("choose_menu_item", name="SignADocument")
    return since


def close_session_tab(host):
    for tab in host.state()["tabs"]:
        if tab["plugin"] and tab["open"]:
            since = host.last_seq()
            host.request("close_tab", tab=tab["tab"])
            host.wait_event({"event": "tab_closed", "tab": tab["tab"]}, since=since)


def settled_idle(pid, seconds=3.0):
    """The tree's memory once it stopped moving: the median of a few samples
    after `seconds` of rest."""
    time.sleep(seconds)
    samples = []
    for _ in range(5):
        samples.append(tree_memory(pid))
        time.sleep(0.2)
    samples.sort(key=lambda t: totals(t)[0])
    return samples[len(samples) // 2]


def describe(tree):
    groups = {}
    for name, pss, rss in tree.values():
        g = groups.setdefault(name, [0, 0, 0])
        g[0] += 1
        g[1] += pss
        g[2] += rss
    return ", ".join("%s%s %.1f" % (name, " x%d" % g[0] if g[0] > 1 else "", g[1] / MIB)
                     for name, g in sorted(groups.items(), key=lambda kv: -kv[1][1]))


def network_processes(tree):
    return {p: v for p, v in tree.items() if v[0].startswith("WebKitNetwork")}


def run_size(args, mib, work):
    os.makedirs(work, exist_ok=True)
    sim = qvdriver.Sim(os.path.join(args.bin, "quarvel-docusign-sim"), work,
                       sim_settings={"max_document_bytes": int(4 * mib * MIB + 64 * MIB)})
    host = None
    try:
        # The plug-in's own limit on documents is raised to let the large one through.
        with open(sim.settings_file) as f:
            settings = json.load(f)
        settings["max_document_mb"] = int(mib) * 2 + 1
        with open(sim.settings_file, "w") as f:
            json.dump(settings, f)

        small = os.path.join(work, "login.pdf")
        qvdriver.write_tiny_pdf(small, "Login")
        big = os.path.join(work, "large.pdf")
        subprocess.run([sys.executable, os.path.join(HERE, "make_pdf.py"), big, str(mib)],
                       check=True)
        size = os.path.getsize(big)

        host = qvdriver.Host(os.path.join(args.bin, "quarvel-host"), [small], env=sim.host_env(),
                             stderr_path=os.path.join(work, "host.log"))
        host.wait_event({"event": "ready"}, timeout=30)
        if not host.state()["plugin"]["loaded"]:
            raise qvdriver.HostError("the plug-in did not load")
        pid = host.proc.pid

        # The first Sign logs in; the member stays logged in after it.
        since = press_sign(host)
        host.wait_event({"event": "dialog_shown", "template": 6002}, since=since, timeout=30)
        host.request("set_text", template=6002, control=6000, text=EMAIL)
        host.request("set_text", template=6002, control=6001, text=PASSWORD)
        host.request("press_button", template=6002, control=1)
        host.wait_event(service_page(sim), since=since, timeout=60)
        close_session_tab(host)

        host.request("open", path=big)
        idle = settled_idle(pid)
        idle_pss, idle_rss = totals(idle)
        idle_host_kinds = resident_kinds(pid)
        idle_private = private_total(idle.keys())

        watch = TreeWatch(pid, args.interval_ms / 1000.0)
        start = time.monotonic()
        since = press_sign(host)
        host.wait_event(service_page(sim), since=since, timeout=600)
        seconds = time.monotonic() - start
        watch.stop()

        close_session_tab(host)
        after = settled_idle(pid, seconds=5.0)
        after_pss, _ = totals(after)
        network_after = network_processes(after)

        growth = watch.peak_pss - idle_pss
        ratio = growth / BUDGET
        ok = growth <= BUDGET
        print("-- %g MiB PDF (%.1f MiB on disk); Sign took %.2f s; %d samples every %g ms"
              % (mib, size / MIB, seconds, watch.samples, args.interval_ms))
        print("idle: PSS %.1f MiB, RSS summed %.1f MiB over %d processes: %s"
              % (idle_pss / MIB, idle_rss / MIB, len(idle), describe(idle)))
        print("peak: PSS %.1f MiB (+%.1f MiB), RSS summed %.1f MiB (+%.1f MiB) over %d processes: %s"
              % (watch.peak_pss / MIB, growth / MIB, watch.peak_rss / MIB,
                 (watch.peak_rss - idle_rss) / MIB, len(watch.peak_tree),
                 describe(watch.peak_tree)))
        print("anonymous + shared memory over the processes: idle %.1f MiB, peak %.1f MiB (+%.1f MiB)"
              % (idle_private / MIB, watch.peak_private / MIB,
                 (watch.peak_private - idle_private) / MIB))
        print("the host's own resident memory (MiB), idle: %s; at the peak: %s"
              % (kinds_text(idle_host_kinds), kinds_text(watch.peak_host_kinds)))
        print("after the session tab closed (5 s): PSS %.1f MiB over %d processes: %s"
              % (after_pss / MIB, len(after), describe(after)))
        if network_after:
            print("WebKit's network process is still alive after the last session tab closed: "
                  "%.1f MiB PSS (counted in idle above)"
                  % (sum(v[1] for v in network_after.values()) / MIB))
        else:
            print("no WebKit network process is left once the last session tab closed")
        print("BENCH|Sign memory %g MiB PDF, host + WebKit processes (PSS peak over idle)|"
              "%.1f MiB|%.1f MiB budget|%.2fx|<= 1.00x|%s"
              % (mib, growth / MIB, BUDGET / MIB, ratio, "met" if ok else "not met"))
        return ok
    finally:
        if host:
            host.close()
        sim.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--mib", type=float, nargs="+", default=[100, 200])
    parser.add_argument("--interval-ms", type=float, default=5)
    parser.add_argument("--work", help="keep logs in this folder (default: a temporary one)")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    work = args.work or tempfile.mkdtemp(prefix="qv-sign-memory-")
    os.makedirs(work, exist_ok=True)
    load = os.getloadavg()
    print("== Memory while signing a large PDF, over the host and every process it started")
    print("machine load (1, 5, 15 min): %.2f %.2f %.2f on %d processors"
          % (load[0], load[1], load[2], os.cpu_count()))
    ok = True
    try:
        for mib in args.mib:
            ok = run_size(args, mib, os.path.join(work, "%g" % mib)) and ok
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
