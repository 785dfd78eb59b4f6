#!/usr/bin/env python3
"""Opening the envelope list in the real desktop host (GTK), measured from
outside through the automation protocol, against a private local service whose
account holds 200 envelopes.

    python3 bench/envelope_list_host_bench.py --bin BUILD/bin [--runs N] [--count N]
        [--page-size N] [--floor-tls resumed|full] [--work DIR]

Needs a display (scripts/bench.sh runs it under xvfb-run).

The service is seeded through its control API (POST /_sim/seed) with --count
envelopes sent an hour ago and earlier; its answers hold at most --page-size
envelopes (RequestStatusesEx pages). The member logs in at the first opening,
which is not counted. Each round closes the list's tab and chooses "DocuSign
Envelopes" from the DocuSign menu again; it is timed from the choice (the
host's menu_closed event, sent when the menu has gone and the host hands the
chosen command to the plug-in) to the list's rows drawn (the plug-in's
list_drawn event with every envelope's row, sent after the window's next frame
was painted with them). The time from the automation's request to the choice
(the host closing its popup menu) is printed beside it. Beside each round, in the same run,
the floor (bench_envelope_list_floor) makes the same exchanges with the same
request bytes (Login, then each RequestStatusesEx page from the same begin
time) on one new connection (TCP, then the TLS session resumed, as the
plug-in's new worker finds the session of its earlier exchanges in libcurl's
shared cache). The bench checks in the service's request log that both sides
sent the same requests. Target: the host's median within 1.3 x the floor's.

Then Refresh (F5) on the open list, nothing having changed: the exchanges it
cost are counted in the service's request log. Target: one.

Every figure is printed also as a BENCH| line (see scripts/bench.sh). Exit
status 1 when a target is missed.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import host_sign_bench as hsb  # noqa: E402  (TimedHost, EMAIL, PASSWORD; qvdriver)

qvdriver = hsb.qvdriver
ENVELOPES_ITEM = "DocuSignEnvelopes"
LOGIN_TEMPLATE = 6002
SOAP_OPERATIONS = ("Login", "RequestStatusesEx", "RequestStatusChanges", "RequestStatusEx")
BENCH = "Envelope list"


def load_text():
    one, five, fifteen = os.getloadavg()
    return "load average %.2f %.2f %.2f on %d CPUs" % (one, five, fifteen, os.cpu_count() or 0)


def bench_line(what, figure, reference, ratio, target, met):
    print("BENCH|%s: %s|%s|%s|%s|%s|%s" % (BENCH, what, figure, reference, ratio, target,
                                         "met" if met else "not met"))


def soap_entries(entries):
    return [e for e in entries if e.get("operation") in SOAP_OPERATIONS]


def same_request(a, b):
    """The differences between two logged requests (the log redacts the passwords
    of both the same way)."""
    differences = []
    for key in ("operation", "body", "headers", "http_version"):
        if a.get(key) != b.get(key):
            differences.append(key)
    return differences


def choose_envelopes(host):
    """Opens the DocuSign menu and chooses the envelope list: the sequence number
    before the choice, the moment just before it was asked for and the moment
    the host handed the choice on (menu_closed)."""
    since = host.last_seq()
    host.request("press_toolbar_button", name="docuSignButton")
    host.wait_event({"event": "menu_shown"}, since=since, timeout=30)
    since = host.last_seq()
    asked = time.monotonic()
    host.request("choose_menu_item", name=ENVELOPES_ITEM)
    closed = host.wait_event({"event": "menu_closed", "chosen": ENVELOPES_ITEM}, since=since,
                             timeout=30)
    return since, asked, host.arrived[closed["seq"]]


def wait_drawn(host, since, rows, timeout=120):
    return host.wait_event({"event": "list_drawn", "rows": rows}, since=since, timeout=timeout)


def list_tab(host):
    for tab in host.state()["tabs"]:
        if tab["plugin"] and tab.get("open", True):
            return tab["tab"]
    raise qvdriver.HostError("no plug-in tab is open")


def close_tab(host, tab):
    since = host.last_seq()
    host.request("close_tab", tab=tab)
    host.wait_event({"event": "tab_closed", "tab": tab}, since=since, timeout=30)


def begin_time(entries):
    for e in entries:
        if e.get("operation") == "RequestStatusesEx":
            found = re.search(r"<BeginDateTime>([^<]+)</BeginDateTime>", e.get("body", ""))
            if found:
                return found.group(1)
    raise RuntimeError("the plug-in sent no RequestStatusesEx with a begin time")


class Floor:
    def __init__(self, args, sim):
        self.proc = subprocess.Popen(
            [os.path.join(args.bin, "bench_envelope_list_floor"), "--settings",
             sim.settings_file, "--email", hsb.EMAIL, "--tls", args.floor_tls],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env=dict(os.environ, QV_BENCH_PASSWORD=hsb.PASSWORD))
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the floor program did not start")

    def round(self, begin):
        self.proc.stdin.write(begin + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline().strip()
        figures = dict(part.split("=", 1) for part in line.split(" ") if "=" in part)
        if "error" in figures or "floor_ms" not in figures:
            raise RuntimeError("floor round failed: " + line)
        return figures

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def run(args, work):
    sim = qvdriver.Sim(os.path.join(args.bin, "quarvel-docusign-sim"), work,
                       sim_settings={"status_page_size": args.page_size})
    host = None
    floor = None
    try:
        status, seeded = sim.control_post("/_sim/seed", {"email": hsb.EMAIL, "count": args.count,
                                                         "minutes_ago": 60})
        if status != 200 or len(seeded["envelopes"]) != args.count:
            raise RuntimeError("seeding the service failed: %s %s" % (status, seeded))
        pdf = os.path.join(work, "reading.pdf")
        qvdriver.write_tiny_pdf(pdf, "Reading")
        host = hsb.TimedHost(os.path.join(args.bin, "quarvel-host"), [pdf], env=sim.host_env(),
                             stderr_path=os.path.join(work, "host.log"))
        host.wait_event({"event": "ready"}, timeout=60)
        if not host.state()["plugin"]["loaded"]:
            raise qvdriver.HostError("the plug-in did not load")
        print(load_text() + " (before)")

        # The first opening logs the member in (kept logged in) and warms what a
        # host session does once.
        since, _, _ = choose_envelopes(host)
        host.wait_event({"event": "dialog_shown", "template": LOGIN_TEMPLATE}, since=since,
                        timeout=30)
        host.request("set_text", template=LOGIN_TEMPLATE, control=6000, text=hsb.EMAIL)
        host.request("set_text", template=LOGIN_TEMPLATE, control=6001, text=hsb.PASSWORD)
        host.request("press_button", template=LOGIN_TEMPLATE, control=1)
        wait_drawn(host, since, args.count)
        close_tab(host, list_tab(host))
        floor = Floor(args, sim)

        print("%-5s %9s %9s %9s %9s %9s %9s %6s %9s" % (
            "round", "host_ms", "menu_ms", "floor_ms", "conn_ms", "login_ms", "pages_ms",
            "pages", "resumed"))
        rows = []
        mismatches = []
        for i in range(args.runs):
            mark = len(sim.request_log())
            since, asked, start = choose_envelopes(host)
            drawn = wait_drawn(host, since, args.count)
            host_ms = (host.arrived[drawn["seq"]] - start) * 1000
            menu_ms = (start - asked) * 1000
            ours = soap_entries(sim.request_log()[mark:])
            close_tab(host, list_tab(host))

            mark = len(sim.request_log())
            f = floor.round(begin_time(ours))
            theirs = soap_entries(sim.request_log()[mark:])
            if len(ours) != len(theirs):
                mismatches.append("round %d: the plug-in made %d exchanges, the floor %d (%s / %s)"
                                  % (i + 1, len(ours), len(theirs),
                                     [e["operation"] for e in ours],
                                     [e["operation"] for e in theirs]))
            for n, (a, b) in enumerate(zip(ours, theirs)):
                for d in same_request(a, b):
                    mismatches.append("round %d exchange %d (%s): %s differs"
                                      % (i + 1, n + 1, a.get("operation"), d))
            if int(f["envelopes"]) != args.count:
                mismatches.append("round %d: the floor listed %s envelopes" % (i + 1,
                                                                               f["envelopes"]))
            row = (host_ms, menu_ms, float(f["floor_ms"]), float(f["connect_ms"]),
                   float(f["login_ms"]), float(f["pages_ms"]), int(f["pages"]), f["resumed"])
            rows.append(row)
            print("%-5d %9.1f %9.1f %9.2f %9.2f %9.2f %9.2f %6d %9s" % ((i + 1,) + row))

        host_med = statistics.median(r[0] for r in rows)
        floor_med = statistics.median(r[2] for r in rows)
        with_menu_med = statistics.median(r[0] + r[1] for r in rows)
        ratio = host_med / floor_med
        ok = ratio <= 1.3 and not mismatches
        print("host:  median %.1f ms, min %.1f ms (DocuSign Envelopes chosen -> %d envelopes' "
              "rows drawn)" % (host_med, min(r[0] for r in rows), args.count))
        print("       with the host closing its menu before (from the automation's request): "
              "median %.1f ms, %.2fx the floor" % (with_menu_med, with_menu_med / floor_med))
        print("floor: median %.2f ms, min %.2f ms (Login and %d RequestStatusesEx page(s) on one "
              "new connection, TLS %s)" % (floor_med, min(r[2] for r in rows), rows[0][6],
                                           args.floor_tls))
        for m in mismatches:
            print("MISMATCH: " + m)
        print("host / floor: %.2fx; target <= 1.30x  %s" % (ratio, "met" if ok else "NOT MET"))
        bench_line("open with %d envelopes: command -> list drawn" % args.count,
                   "%.1f ms" % host_med, "%.1f ms" % floor_med, "%.2fx" % ratio, "<= 1.30x",
                   ratio <= 1.3 and not mismatches)

        # Refresh with nothing changed, on the list opened once more.
        since, _, _ = choose_envelopes(host)
        drawn = wait_drawn(host, since, args.count)
        mark = len(sim.request_log())
        since = host.last_seq()
        start = time.monotonic()
        host.request("bridge", command={"op": "list_key", "window": drawn["window"], "key": "F5"})
        refreshed = wait_drawn(host, since, args.count)
        refresh_ms = (host.arrived[refreshed["seq"]] - start) * 1000
        spent = soap_entries(sim.request_log()[mark:])
        names = [e["operation"] for e in spent]
        refresh_ok = len(spent) == 1
        print("Refresh with nothing changed: %d exchange(s) %s, %.1f ms to the rows drawn again  "
              "%s" % (len(spent), names, refresh_ms, "met" if refresh_ok else "NOT MET"))
        bench_line("Refresh with nothing changed", "%d exchange(s)" % len(spent), "1 exchange",
                   "%.2fx" % (len(spent) / 1.0), "<= 1 exchange", refresh_ok)
        print(load_text() + " (after)")
        return ok and refresh_ok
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
    parser.add_argument("--count", type=int, default=200, help="envelopes in the account")
    parser.add_argument("--page-size", type=int, default=100,
                        help="the most envelopes one RequestStatusesEx answer holds")
    parser.add_argument("--floor-tls", choices=["resumed", "full"], default="resumed")
    parser.add_argument("--work", help="keep logs in this folder (default: a temporary one)")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    work = args.work or tempfile.mkdtemp(prefix="qv-list-bench-")
    os.makedirs(work, exist_ok=True)
    try:
        print("== The envelope list in the desktop host: %d envelopes, against its floor"
              % args.count)
        ok = run(args, work)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
