#!/usr/bin/env python3
"""Sign with DocuSign in the real desktop host (GTK + WebKitGTK), measured from
outside through the automation protocol, against a private local service.

    python3 bench/host_sign_bench.py --bin BUILD/bin [--runs N] [--first-runs N]
        [--typing S] [--work DIR]

Needs a display (scripts/bench.sh runs it under xvfb-run).

latency: press Sign -> the signing page loaded in the session tab (the
    plug-in's navigate_complete event for the service's page), against the bound
    measured in the same run by bench_signing_page_floor: the same four Sign
    exchanges made with the plug-in's own service client on a fresh thread (as a
    session's worker makes them), plus the signing page they yield loaded into a
    view whose web process already runs (started beforehand on an empty page).
    Floor and host rounds take turns; the figures are medians, the machine's
    load is printed. Targets, each within 1.3 x the bound's median:
    - the member logged in, each round presses Sign, waits for the page, closes
      the tab;
    - the first Sign of a host run (the DocuSign menu, then the login dialog, a
      second of typing, OK), from the end of the dialog's login check, over
      --first-runs host runs.
    For comparison it prints the exchanges plus the page in a new view whose web
    process starts for it (what a session without a warm browser pays).

The memory of a Sign of a large PDF, over the host and every process it
started, is bench/sign_memory_bench.py.

Exit status 1 when a target is missed.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The driver of the end-to-end tests, without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import qvdriver  # noqa: E402

EMAIL = "demo@quarvel.example"
PASSWORD = "demo-pass-1"
MIB = 1024 * 1024


class TimedHost(qvdriver.Host):
    """A host whose events carry the moment they were read (time.monotonic())."""

    def __init__(self, *args, **kwargs):
        self.arrived = {}
        super().__init__(*args, **kwargs)

    def _read(self):
        import json
        for raw in self.proc.stdout:
            now = time.monotonic()
            try:
                msg = json.loads(raw.decode("utf-8", "replace"))
            except ValueError:
                continue
            with self._lock:
                if "event" in msg and "id" not in msg:
                    self.arrived[msg.get("seq")] = now
                    self.events.append(msg)
                else:
                    self._answers[msg.get("id")] = msg
                self._lock.notify_all()
        with self._lock:
            self._closed = True
            self._lock.notify_all()


def service_page(sim):
    return {"event": "navigate_complete",
            "contains": {"url": "https://localhost:%d/" % sim.ready["https_port"]}}


def press_sign(host):
    """Opens the DocuSign menu and chooses Sign; the moment of the choice and the
    sequence number before it."""
    since = host.last_seq()
    host.request("press_toolbar_button", name="docuSignButton")
    host.wait_event({"event": "menu_shown"}, since=since)
    since = host.last_seq()
    start = time.monotonic()
    host.request("choose_menu_item", name="SignADocument")
    return since, start


def close_session_tab(host):
    for tab in host.state()["tabs"]:
        if tab["plugin"] and tab["open"]:
            since = host.last_seq()
            host.request("close_tab", tab=tab["tab"])
            host.wait_event({"event": "tab_closed", "tab": tab["tab"]}, since=since)


def log_in_with_a_sign(host, sim, timeout=60, typing_s=0.0):
    """The first Sign asks for the login; the member is kept logged in after it.
    After the dialog shows, `typing_s` seconds pass (the member types), then OK.
    Returns (OK -> signing page loaded, login check done -> signing page loaded),
    in ms; the second leaves out the dialog's own login check."""
    since, _ = press_sign(host)
    host.wait_event({"event": "dialog_shown", "template": 6002}, since=since, timeout=30)
    time.sleep(typing_s)
    host.request("set_text", template=6002, control=6000, text=EMAIL)
    host.request("set_text", template=6002, control=6001, text=PASSWORD)
    start = time.monotonic()
    host.request("press_button", template=6002, control=1)
    closed = host.wait_event({"event": "dialog_closed", "template": 6002}, since=since,
                             timeout=timeout)
    done = host.wait_event(service_page(sim), since=since, timeout=timeout)
    close_session_tab(host)
    end = host.arrived[done["seq"]]
    return (end - start) * 1000, (end - host.arrived[closed["seq"]]) * 1000


def start_host(args, sim, documents, work):
    host = TimedHost(os.path.join(args.bin, "quarvel-host"), documents, env=sim.host_env(),
                     stderr_path=os.path.join(work, "host.log"))
    host.wait_event({"event": "ready"}, timeout=30)
    if not host.state()["plugin"]["loaded"]:
        raise qvdriver.HostError("the plug-in did not load")
    return host


def summary(values):
    return statistics.median(values), min(values)


def load_text():
    one, five, _ = os.getloadavg()
    return "load %.1f/%.1f on %d cores" % (one, five, os.cpu_count() or 0)


def bench_row(name, figure_ms, reference_ms, target):
    ratio = figure_ms / reference_ms
    met = ratio <= target
    print("BENCH|%s|%.1f ms|%.1f ms|%.2fx|<= %.2fx|%s"
          % (name, figure_ms, reference_ms, ratio, target, "met" if met else "not met"))
    return met


class Floor:
    """bench_signing_page_floor against the same service: one round per call."""

    def __init__(self, args, sim):
        self.proc = subprocess.Popen(
            [os.path.join(args.bin, "bench_signing_page_floor"), "--port",
             str(sim.ready["https_port"]), "--ca", sim.ready["ca_file"]],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the floor program did not start")

    def round(self):
        self.proc.stdin.write("\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline().strip()
        figures = dict(part.split("=", 1) for part in line.split())
        if "error" in figures:
            raise RuntimeError("floor round failed: " + line)
        return {k: float(v) for k, v in figures.items() if k.endswith("_ms")}

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def latency(args, work):
    """Press Sign -> signing page loaded in the session tab, against the bound
    measured in the same run: the four exchanges made by the plug-in's own
    service client on a fresh thread (as the session's worker makes them), plus
    the signing page they yield loaded into a view whose web process already
    runs. Floor rounds and host rounds take turns."""
    sim = qvdriver.Sim(os.path.join(args.bin, "quarvel-docusign-sim"), work)
    floor = None
    host = None
    try:
        pdf = os.path.join(work, "contract.pdf")
        qvdriver.write_tiny_pdf(pdf, "Contract")
        floor = Floor(args, sim)
        bounds = []

        def bound_round():
            f = floor.round()
            bounds.append(f["exchanges_ms"] + f["started_view_load_ms"])
            return f

        # The first Sign of a host run: the DocuSign menu and the login dialog
        # come first, the member types; timed from the end of the dialog's login
        # check, so the same four exchanges and the page remain.
        firsts = []
        print("first Sign of a host run (%.1f s of typing in the login dialog):" % args.typing)
        for i in range(args.first_runs):
            bound_round()
            host = start_host(args, sim, [pdf], work)
            from_ok, after_check = log_in_with_a_sign(host, sim, typing_s=args.typing)
            host.close()
            host = None
            firsts.append(after_check)
            print("  run %d: %.1f ms after the login check (%.1f ms from OK)"
                  % (i + 1, after_check, from_ok))

        host = start_host(args, sim, [pdf], work)
        log_in_with_a_sign(host, sim, typing_s=args.typing)
        rows = []
        print("%-5s %9s %9s %9s %9s %11s %11s %9s %12s" % (
            "round", "host_ms", "exch_ms", "tab_ms", "bound_ms", "fl_exch_ms", "started_ms",
            "fresh_ms", "same_view_ms"))
        for i in range(args.runs):
            # Floor and host take turns, so both see the same load of the machine.
            f = bound_round()
            since, start = press_sign(host)
            done = host.wait_event(service_page(sim), since=since, timeout=60)
            host_ms = (host.arrived[done["seq"]] - start) * 1000
            opened = host.wait_event({"event": "tab_opened", "plugin": True}, since=since)
            tab_ms = (host.arrived[opened["seq"]] - start) * 1000
            # The browser is sent to the signing page once the exchanges are done.
            sent = host.wait_event({"event": "navigate_before",
                                    "contains": {"url": service_page(sim)["contains"]["url"]}},
                                   since=since)
            exch_ms = (host.arrived[sent["seq"]] - start) * 1000
            close_session_tab(host)
            row = (host_ms, exch_ms, tab_ms, bounds[-1], f["exchanges_ms"],
                   f["started_view_load_ms"], f["floor_ms"], f["same_view_load_ms"])
            rows.append(row)
            print("%-5d %9.1f %9.1f %9.1f %9.1f %11.1f %11.1f %9.1f %12.1f" % ((i + 1,) + row))

        host_med, host_min = summary([r[0] for r in rows])
        bound_med, bound_min = summary(bounds)
        first_med, _ = summary(firsts)
        fresh_med = statistics.median([r[6] for r in rows])
        print("machine: %s" % load_text())
        print("host:  median %.1f ms, min %.1f ms (press Sign -> signing page loaded in the tab)"
              % (host_med, host_min))
        print("bound: median %.1f ms, min %.1f ms (the four exchanges + the page in a running "
              "web process), over %d rounds" % (bound_med, bound_min, len(bounds)))
        print("for comparison: the four exchanges + the page in a new view (its web process "
              "started for it): median %.1f ms; the page alone in the view that has just shown "
              "one from the service: median %.1f ms" % (
                  fresh_med, statistics.median([r[7] for r in rows])))
        print("started_ms: the page in a view whose web process was started beforehand")
        print("exch_ms: press -> browser sent to the signing page; tab_ms: press -> session tab open")
        ok = bench_row("Sign in the host: press -> signing page loaded", host_med, bound_med, 1.3)
        ok = bench_row("Sign in the host: first Sign of a run, login check -> page loaded",
                       first_med, bound_med, 1.3) and ok
        return ok
    finally:
        if floor:
            floor.close()
        if host:
            host.close()
        sim.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("QV_BENCH_RUNS", "7")))
    parser.add_argument("--first-runs", type=int, default=3,
                        help="host runs whose first Sign is measured")
    parser.add_argument("--typing", type=float, default=1.0,
                        help="seconds between the login dialog shown and its OK")
    parser.add_argument("--work", help="keep logs in this folder (default: a temporary one)")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    work = args.work or tempfile.mkdtemp(prefix="qv-host-bench-")
    os.makedirs(work, exist_ok=True)
    ok = True
    try:
        print("== Sign in the desktop host: press -> signing page loaded, against its bound")
        ok = latency(args, os.path.join(work, "latency")) and ok
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
