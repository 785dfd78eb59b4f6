#!/usr/bin/env python3
"""Sign with DocuSign in the real desktop host (GTK + WebKitGTK), measured from
outside through the automation protocol, against a private local service.

    python3 bench/host_sign_bench.py --bin BUILD/bin [--runs N] [--work DIR]

Needs a display (scripts/bench.sh runs it under xvfb-run).

latency: the member is logged in (the first Sign logs in and is not counted).
    Each round presses Sign and waits for the signing page to have finished
    loading in the session tab (the plug-in's navigate_complete event for the
    service's page), then closes the tab. Beside each round, in the same run,
    bench_signing_page_floor measures the floor: the four Sign exchanges made
    with the same service client on a fresh thread, plus the signing page they
    yield loaded directly into a new WebKit view. Target: the host's median
    within 1.3 x the floor's median. For comparison it also prints the
    exchanges plus the page loaded into a view whose web process already runs
    (same_view_ms): the least the page itself costs.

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


def log_in_with_a_sign(host, sim, timeout=60):
    """The first Sign asks for the login; the member is kept logged in after it.
    The time from the login dialog's OK to the signing page loaded."""
    since, _ = press_sign(host)
    host.wait_event({"event": "dialog_shown", "template": 6002}, since=since, timeout=30)
    host.request("set_text", template=6002, control=6000, text=EMAIL)
    host.request("set_text", template=6002, control=6001, text=PASSWORD)
    start = time.monotonic()
    host.request("press_button", template=6002, control=1)
    done = host.wait_event(service_page(sim), since=since, timeout=timeout)
    close_session_tab(host)
    return (host.arrived[done["seq"]] - start) * 1000


def start_host(args, sim, documents, work):
    host = TimedHost(os.path.join(args.bin, "quarvel-host"), documents, env=sim.host_env(),
                     stderr_path=os.path.join(work, "host.log"))
    host.wait_event({"event": "ready"}, timeout=30)
    if not host.state()["plugin"]["loaded"]:
        raise qvdriver.HostError("the plug-in did not load")
    return host


def summary(values):
    return statistics.median(values), min(values)


def latency(args, work):
    sim = qvdriver.Sim(os.path.join(args.bin, "quarvel-docusign-sim"), work)
    floor = None
    host = None
    try:
        pdf = os.path.join(work, "contract.pdf")
        qvdriver.write_tiny_pdf(pdf, "Contract")
        host = start_host(args, sim, [pdf], work)
        first_ms = log_in_with_a_sign(host, sim)

        floor = subprocess.Popen(
            [os.path.join(args.bin, "bench_signing_page_floor"), "--port",
             str(sim.ready["https_port"]), "--ca", sim.ready["ca_file"]],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if floor.stdout.readline().strip() != "ready":
            raise RuntimeError("the floor program did not start")

        rows = []
        print("%-5s %9s %9s %9s %9s %11s %9s %12s" % (
            "round", "host_ms", "exch_ms", "tab_ms", "floor_ms", "fl_exch_ms", "fl_load_ms",
            "same_view_ms"))
        for i in range(args.runs):
            # Floor and host take turns, so both see the same load of the machine.
            floor.stdin.write("\n")
            floor.stdin.flush()
            line = floor.stdout.readline().strip()
            figures = dict(part.split("=", 1) for part in line.split())
            if "error" in figures:
                raise RuntimeError("floor round failed: " + line)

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

            row = (host_ms, exch_ms, tab_ms, float(figures["floor_ms"]),
                   float(figures["exchanges_ms"]), float(figures["load_ms"]),
                   float(figures["same_view_load_ms"]))
            rows.append(row)
            print("%-5d %9.1f %9.1f %9.1f %9.1f %11.1f %9.1f %12.1f" % ((i + 1,) + row))

        host_med, host_min = summary([r[0] for r in rows])
        floor_med, floor_min = summary([r[3] for r in rows])
        ratio = host_med / floor_med
        ok = ratio <= 1.3
        print("host:  median %.1f ms, min %.1f ms (press Sign -> signing page loaded in the tab)"
              % (host_med, host_min))
        print("floor: median %.1f ms, min %.1f ms (four exchanges + the page in a new WebKit view)"
              % (floor_med, floor_min))
        strict = statistics.median([r[4] + r[6] for r in rows])
        print("host / floor (medians): %.2f  target <= 1.30  %s" % (ratio, "ok" if ok else "OVER TARGET"))
        print("for comparison: four exchanges + the page loaded into a view whose web process "
              "already runs: median %.1f ms; host / that: %.2f" % (strict, host_med / strict))
        print("first Sign of the host session (login check, then the web process starts): "
              "%.1f ms from the login dialog's OK, not counted above" % first_ms)
        print("exch_ms: press -> browser sent to the signing page; tab_ms: press -> session tab open")
        return ok
    finally:
        if floor:
            floor.stdin.close()
            floor.wait(timeout=30)
        if host:
            host.close()
        sim.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("QV_BENCH_RUNS", "7")))
    parser.add_argument("--work", help="keep logs in this folder (default: a temporary one)")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    work = args.work or tempfile.mkdtemp(prefix="qv-host-bench-")
    os.makedirs(work, exist_ok=True)
    ok = True
    try:
        print("== Sign in the desktop host: press -> signing page loaded, against its floor")
        ok = latency(args, os.path.join(work, "latency")) and ok
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
