#!/usr/bin/env python3
"""The signed copy in the real desktop host (GTK + WebKitGTK), measured from
outside through the automation protocol, against a private local service.

    python3 bench/signed_copy_host_bench.py --bin BUILD/bin [--part latency|memory|all]
        [--runs N] [--pdf-mib M] [--work DIR]

Needs a display (scripts/bench.sh runs it under xvfb-run).

latency: the member is logged in (a first whole round logs in and is not
    counted). Each round signs the small document open in the host: Sign, Finish
    (the service places the signature; the plug-in starts fetching the signed
    copy as the signing completes), the viewing page, then Close is pressed.
    Timed from the press to the plug-in's signed copy reported open in its new
    tab (document_opened by the plug-in), split at the browser being sent to the
    return address (the plug-in learns of the Close there) and at the copy's
    file getting its name; also the time to the copy's seal checked
    (signatures_checked). Beside each round, in the same run, the floor: the
    browser's Close, which no client can skip (bench_close_page_floor: the
    same envelope's viewing page, asked for with the plug-in's own reissue, in a
    plain WebKit view whose web process stands, Close clicked by the same
    script, to WebKit's decision on the return address), plus the copy
    (bench_signed_copy_floor fetches the same envelope, which stays Completed,
    into the same file name in the same folder: one new connection (TCP, then
    the TLS session resumed, as the plug-in's new worker thread gets a new
    connection but finds the session of the Sign exchanges in libcurl's shared
    cache), RequestStatusEx and RequestPDFWithCert with the plug-in's request
    bytes on it, the Base64 decoded into a temporary file, synced and renamed,
    the folder synced, then the file read and parsed by poppler and its first
    page looked up, as the host does before it reports the document open). The
    bench checks in the service's request log that both sides sent the same
    requests. As the plug-in has fetched and synced the copy before Close, the
    target compares the host with the same work on the floor's side: the
    browser's Close, the naming (rename, folder synced) and poppler opening the
    file; the host's median within 1.3 x that median. The whole floor (the
    copy's exchanges too) is printed beside it.

memory: a large PDF (bench/make_pdf.py) is signed in the host up to the
    signing page. Just before Finish, the kernel's peak mark (VmHWM) of the host
    and of every process it started (WebKit's web and network processes) is
    reset to the current size, which is the idle reference. Finish and then
    Close are pressed; the host's resident size is sampled every 2 ms and split
    into the plug-in's fetch (from Finish to the copy's file getting its name)
    and the host opening the copy (up to document_opened); the kernel's peak
    marks are read once the copy's seal is checked. Target: the host process's
    peak during the plug-in's fetch <= idle + 40 MiB. The host opening the copy
    is printed beside it (the desktop host keeps the bytes of every document it
    opens); when that is over idle + 40 MiB, the host's memory map at the idle
    mark is compared with the one when the file got its name and just after
    document_opened, and the mappings that grew are listed.

Exit status 1 when a target is missed.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import host_sign_bench as hsb  # noqa: E402  (TimedHost, press_sign, read_status; qvdriver)

qvdriver = hsb.qvdriver
MIB = 1024 * 1024
SIGNING_PAGE = "/Signing/StartInSession.aspx"
RETURN_PAGE = "/DocuSign/change_on_viewing_complete.html"


def load_text():
    one, five, fifteen = os.getloadavg()
    return "load average %.2f %.2f %.2f on %d CPUs" % (one, five, fifteen, os.cpu_count() or 0)


def start_host(args, sim, documents, work):
    host = hsb.TimedHost(os.path.join(args.bin, "quarvel-host"), documents, env=sim.host_env(),
                         stderr_path=os.path.join(work, "host.log"),
                         extra_args=sim.trust_args())
    host.wait_event({"event": "ready"}, timeout=60)
    if not host.state()["plugin"]["loaded"]:
        raise qvdriver.HostError("the plug-in did not load")
    return host


def script(host, text, timeout=60):
    return host.request("run_script", script=text, timeout=timeout)["result"]


def wait_for_button(host, element_id, timeout=60):
    host.wait_until(
        lambda: script(host, "document.getElementById(%s) ? 'yes' : ''" % json.dumps(element_id)),
        timeout=timeout, what="element %s on the page" % element_id)


def press(host, element_id):
    """Clicks a button of the page in the session tab; the sequence number before
    it and the moment just before the click was asked for."""
    since = host.last_seq()
    start = time.monotonic()
    result = script(host, "(function(){var e=document.getElementById(%s);"
                          "if(!e)return 'missing';e.click();return 'pressed';})()"
                    % json.dumps(element_id))
    if result != "pressed":
        raise qvdriver.HostError("no %s button on the page" % element_id)
    return since, start


def document_tab(host, path):
    for tab in host.state()["tabs"]:
        if not tab["plugin"] and tab.get("open", True) and tab.get("path") == path:
            return tab["tab"]
    raise qvdriver.HostError("no tab shows " + path)


def document_tab_any(host, path):
    """The tab of a document, open or not (None when there is none)."""
    for tab in host.state()["tabs"]:
        if not tab["plugin"] and tab.get("path") == path:
            return tab["tab"]
    return None


def sign_to_signing_page(host, sim, document, login=False, timeout=60):
    """Sign on the document's tab, up to the signing page with its Finish button:
    the session tab's id."""
    host.request("activate", tab=document_tab(host, document))
    since, _ = hsb.press_sign(host)
    if login:
        host.wait_event({"event": "dialog_shown", "template": 6002}, since=since, timeout=30)
        host.request("set_text", template=6002, control=6000, text=hsb.EMAIL)
        host.request("set_text", template=6002, control=6001, text=hsb.PASSWORD)
        host.request("press_button", template=6002, control=1)
    tab = host.wait_event({"event": "tab_opened", "plugin": True}, since=since, timeout=timeout)
    host.wait_event({"event": "navigate_complete", "contains": {"url": SIGNING_PAGE}},
                    since=since, timeout=timeout)
    wait_for_button(host, "finish", timeout)
    return tab["tab"]


def finish_to_viewing_page(host, timeout=60):
    """Finish on the signing page, up to the viewing page with its Close button
    (the plug-in starts fetching the signed copy as the signing completes)."""
    since, _ = press(host, "finish")
    host.wait_event({"event": "navigate_complete", "contains": {"url": SIGNING_PAGE}},
                    since=since, timeout=timeout)
    wait_for_button(host, "close", timeout)


def sign_to_viewing_page(host, sim, document, login=False, timeout=60):
    """Sign, Finish, and the viewing page with its Close button: the session
    tab's id."""
    tab = sign_to_signing_page(host, sim, document, login=login, timeout=timeout)
    finish_to_viewing_page(host, timeout)
    return tab


def envelope_of(entries):
    """The envelope the plug-in asked about for its copy, from the service's log."""
    for entry in reversed(entries):
        if entry.get("operation") == "RequestStatusEx":
            found = re.search(r"<EnvelopeID>([^<]+)</EnvelopeID>", entry.get("body", ""))
            if found:
                return found.group(1)
    raise RuntimeError("the service saw no RequestStatusEx for the copy")


def requests_of(entries, operation):
    return [e for e in entries if e.get("operation") == operation]


def same_request(a, b):
    """The differences between two logged requests (body and headers; the log has
    the passwords redacted in both the same way)."""
    differences = []
    if a.get("body") != b.get("body"):
        differences.append("body")
    if a.get("headers") != b.get("headers"):
        differences.append("headers %s / %s" % (json.dumps(a.get("headers")),
                                                json.dumps(b.get("headers"))))
    if a.get("http_version") != b.get("http_version"):
        differences.append("HTTP version")
    return differences


def close_tab(host, tab):
    since = host.last_seq()
    host.request("close_tab", tab=tab)
    host.wait_event({"event": "tab_closed", "tab": tab}, since=since, timeout=30)


class FileWatch:
    """The moment a file appears, looked for every half millisecond (the sleep
    lets the event reader run at once)."""

    def __init__(self, path):
        self.path = path
        self.seen = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set() and self.seen is None:
            if os.path.exists(self.path):
                self.seen = time.monotonic()
            time.sleep(0.0005)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.seen


def copy_path(document):
    stem = os.path.splitext(os.path.basename(document))[0]
    return os.path.join(os.path.dirname(document), stem + " (signed).pdf")


def one_host_round(host, sim, document, login=False, timeout=60):
    """Sign to the viewing page, press Close, wait for the copy: its figures."""
    # The copy's exchanges start as the signing completes, before Close.
    mark = len(sim.request_log())
    session = sign_to_viewing_page(host, sim, document, login=login, timeout=timeout)
    watch = FileWatch(copy_path(document))
    since, start = press(host, "close")
    # The plug-in learns of the Close when the browser is sent to the return
    # address (the page posts the Close, the service redirects there).
    returned = host.wait_event({"event": "navigate_before", "contains": {"url": RETURN_PAGE}},
                               since=since, timeout=timeout)
    closed = host.wait_event({"event": "tab_closed", "tab": session}, since=since, timeout=timeout)
    opened = host.wait_event({"event": "document_opened", "by": "plugin"}, since=since,
                             timeout=timeout)
    checked = host.wait_event({"event": "signatures_checked", "tab": opened["tab"]},
                              since=since, timeout=timeout)
    named = watch.stop()
    states = [s["state"] for s in checked["signatures"]]
    entries = sim.request_log()[mark:]
    if opened["path"] != watch.path or named is None:
        raise RuntimeError("the copy is %s, not %s" % (opened["path"], watch.path))

    def ms(event):
        return (host.arrived[event["seq"]] - start) * 1000

    return {
        "host_ms": ms(opened), "return_ms": ms(returned), "closed_ms": ms(closed),
        "checked_ms": ms(checked), "named_ms": (named - start) * 1000,
        "path": opened["path"], "tab": opened["tab"], "states": states,
        "envelope": envelope_of(entries), "entries": entries,
        "status_requests": len(requests_of(entries, "RequestStatusEx")),
    }


class Floor:
    def __init__(self, args, sim, warm_pdf):
        self.proc = subprocess.Popen(
            [os.path.join(args.bin, "bench_signed_copy_floor"), "--settings", sim.settings_file,
             "--tls", args.floor_tls, "--warm-pdf", warm_pdf],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the floor program did not start")

    def round(self, envelope, path):
        self.proc.stdin.write("%s\t%s\n" % (envelope, path))
        self.proc.stdin.flush()
        line = self.proc.stdout.readline().strip()
        figures = dict(part.split("=", 1) for part in line.split(" ") if "=" in part)
        if "error" in figures or "floor_ms" not in figures:
            raise RuntimeError("floor round failed: " + line)
        return figures

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


class CloseFloor:
    """The browser's part no client can skip: Close pressed on the viewing page
    of the same envelope, in a plain WebKit view, to the return address."""

    def __init__(self, args, sim):
        self.proc = subprocess.Popen(
            [os.path.join(args.bin, "bench_close_page_floor"), "--settings", sim.settings_file],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the Close floor program did not start")

    def round(self, envelope):
        self.proc.stdin.write("%s\t%s\n" % (envelope, RETURN_PAGE))
        self.proc.stdin.flush()
        line = self.proc.stdout.readline().strip()
        if not line.startswith("close_ms="):
            raise RuntimeError("Close floor round failed: " + line)
        return float(line.split("=", 1)[1])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def latency(args, work):
    sim = qvdriver.Sim(os.path.join(args.bin, "quarvel-docusign-sim"), work)
    host = None
    floor = None
    close_floor = None
    try:
        pdf = os.path.join(work, "contract.pdf")
        qvdriver.write_tiny_pdf(pdf, "Contract")
        host = start_host(args, sim, [pdf], work)
        print(load_text() + " (before)")

        # The first round logs in and warms what a host session does once; it
        # also gives the floor its first envelope to warm up with.
        first = one_host_round(host, sim, pdf, login=True)
        close_tab(host, first["tab"])
        os.remove(first["path"])
        floor = Floor(args, sim, pdf)
        floor.round(first["envelope"], first["path"])
        os.remove(first["path"])
        close_floor = CloseFloor(args, sim)
        close_floor.round(first["envelope"])

        print("%-5s %8s %7s %9s %8s %8s %8s %9s %8s %8s %8s %7s %8s %8s %7s" % (
            "round", "host_ms", "ret_ms", "after_ms", "fetch_ms", "hopen_ms", "seal_ms",
            "floor_ms", "fclose_ms", "conn_ms", "stat_ms", "pdf_ms", "keep_ms", "open_ms",
            "rend_ms"))
        rows = []
        teardown = []  # the return address seen -> the session tab closed
        after_close = []  # the floor of what is left once Close is pressed
        mismatches = []
        resumed = []
        for i in range(args.runs):
            r = one_host_round(host, sim, pdf)
            if r["states"] != ["valid"]:
                raise RuntimeError("the signed copy's seal is not valid: %s" % r["states"])
            if r["status_requests"] != 1:
                print("  (round %d: the plug-in asked for the status %d times)"
                      % (i + 1, r["status_requests"]))
            close_tab(host, r["tab"])
            os.remove(r["path"])

            mark = len(sim.request_log())
            f = floor.round(r["envelope"], r["path"])
            floor_entries = sim.request_log()[mark:]
            os.remove(r["path"])
            browser_close = close_floor.round(r["envelope"])
            resumed.append(f["resumed"] == "1")
            for operation in ("RequestStatusEx", "RequestPDFWithCert"):
                ours, theirs = requests_of(r["entries"], operation), requests_of(floor_entries,
                                                                                 operation)
                if not ours or not theirs:
                    mismatches.append("round %d %s: missing in the log" % (i + 1, operation))
                    continue
                for d in same_request(ours[-1], theirs[-1]):
                    mismatches.append("round %d %s: %s" % (i + 1, operation, d))

            row = (r["host_ms"], r["return_ms"], r["host_ms"] - r["return_ms"],
                   r["named_ms"] - r["return_ms"], r["host_ms"] - r["named_ms"],
                   r["checked_ms"], float(f["floor_ms"]) + browser_close, browser_close,
                   float(f["connect_ms"]),
                   float(f["status_ms"]), float(f["pdf_ms"]), float(f["keep_ms"]),
                   float(f["open_ms"]), float(f["render_ms"]))
            rows.append(row)
            # What is left of the copy's work once Close is pressed: the plug-in
            # fetched and synced it while the viewing page showed, so the same
            # work on the floor's side is the browser's Close, the naming (the
            # rename and the folder's sync) and poppler opening the file.
            after_close.append(browser_close + float(f["name_ms"]) + float(f["open_ms"]))
            teardown.append(r["closed_ms"] - r["return_ms"])
            print("%-5d %8.1f %7.1f %9.1f %8.1f %8.1f %8.1f %9.1f %9.1f %8.2f %8.2f %7.2f %8.2f "
                  "%8.2f %7.2f" % ((i + 1,) + row))

        def med(k):
            return statistics.median(r[k] for r in rows)

        host_med, floor_med = med(0), med(6)
        exchanges_floor = statistics.median(r[6] - r[7] for r in rows)
        left_med = statistics.median(after_close)
        whole_ratio = host_med / floor_med
        # The target is judged against the same work the host does after Close.
        ratio = host_med / left_med
        ok = ratio <= 1.3
        print("host:  median %.1f ms, min %.1f ms (Close pressed -> signed copy open in its tab)"
              % (host_med, min(r[0] for r in rows)))
        print("       of it: ret_ms %.1f: Close -> the browser sent to the return address (the "
              "page posts the Close, the service redirects); after_ms %.1f: from there -> copy "
              "open, made of fetch_ms %.1f: -> the copy's file named (the session tab closes, "
              "the copy fetched while the viewing page showed gets its name) and hopen_ms %.1f: "
              "-> the host reports it open (the reply reaches the UI thread, the host reads and "
              "parses the file); seal_ms %.1f: Close -> its seal checked; the session tab is "
              "gone %.1f ms after the return address"
              % (med(1), med(2), med(3), med(4), med(5), statistics.median(teardown)))
        print("floor: median %.1f ms, min %.1f ms: the browser's Close (fclose_ms %.1f: the same "
              "viewing page in a plain WebKit view, Close clicked by the same script -> the "
              "return address) + the copy (%.1f ms: one new connection, RequestStatusEx + "
              "RequestPDFWithCert, the file written, synced, renamed, poppler opening it)"
              % (floor_med, min(r[6] for r in rows), med(7), exchanges_floor))
        print("       of the copy: connect+TLS %.2f, status %.2f, document %.2f, sync+rename "
              "%.2f, open %.2f ms; TLS session resumed in %d of %d rounds"
              % (med(8), med(9), med(10), med(11), med(12), sum(resumed), len(resumed)))
        print("       page 1 rendered at the window's width: %.2f ms (the host draws after it "
              "reports the document open: in neither figure)" % med(13))
        if mismatches:
            print("REQUESTS DIFFER between the plug-in and the floor:")
            for m in mismatches:
                print("  " + m)
        else:
            print("the floor's requests are the plug-in's, byte for byte (body, headers, HTTP "
                  "version, as the service logged them)")
        print("the same work as the host's after Close (the copy was fetched and synced while "
              "the viewing page showed): the browser's Close + the naming (rename, folder "
              "synced) + poppler opening it: median %.1f ms" % left_med)
        print("for comparison: the host against the whole floor, the copy's exchanges "
              "included: %.2f; against the copy's exchanges alone, without the browser's "
              "Close: %.2f" % (whole_ratio, host_med / exchanges_floor))
        print("host / the same work (medians): %.2f  target <= 1.30  %s"
              % (ratio, "met" if ok else "NOT MET"))
        print("BENCH|signed copy: Close -> copy open in its tab, to the same work after Close|"
              "%.1f ms|%.1f ms|%.2fx|<= 1.30x|%s"
              % (host_med, left_med, ratio, "met" if ok and not mismatches else "not met"))
        print("BENCH|signed copy: Close -> copy open in its tab, to Close + fetch + open|"
              "%.1f ms|%.1f ms|%.2fx|-|-" % (host_med, floor_med, whole_ratio))
        print(load_text() + " (after)")
        return ok and not mismatches
    finally:
        if close_floor:
            close_floor.close()
        if floor:
            floor.close()
        if host:
            host.close()
        sim.stop()


# -- memory ----------------------------------------------------------------------

def children_of(pid):
    """Every live descendant of `pid`, from the parent links in /proc."""
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may hold spaces.
        fields = stat[stat.rfind(")") + 2:].split()
        parents.setdefault(int(fields[1]), []).append(int(name))
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def status_or_none(pid, key):
    """A size line of the process's status (VmRSS, VmHWM...) in bytes; None
    when the process or the line is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def anonymous_mappings(pid):
    """{(start, name): rss bytes} of the process's mappings, from /proc/PID/smaps."""
    maps = {}
    current = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                current = (head[0].split("-")[0], head[5] if len(head) > 5 else "[anon]",
                           int(head[0].split("-")[1], 16) - int(head[0].split("-")[0], 16))
                maps[current] = 0
            elif head and head[0] == "Rss:" and current:
                maps[current] = int(head[1]) * 1024
    return maps


class Sampler:
    """Reads the resident size of the host and its descendants every few
    milliseconds (a process that exits keeps its last figure), keeps the host's
    as a series, and notes when the signed copy's file gets its name, with the
    host's memory map at that moment."""

    def __init__(self, host_pid, folder, name):
        self.host_pid = host_pid
        self.folder, self.name = folder, name
        self.peaks = {}
        self.series = []  # (moment, host VmRSS)
        self.landed = None  # the moment the copy's file got its name
        self.landed_maps = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        pids = [self.host_pid] + children_of(self.host_pid)
        last_scan = time.monotonic()
        while not self._stop.is_set():
            for pid in pids:
                rss = status_or_none(pid, "VmRSS")
                if rss is None:
                    continue
                self.peaks[pid] = max(self.peaks.get(pid, 0), rss)
                if pid == self.host_pid:
                    self.series.append((time.monotonic(), rss))
            if self.landed is None and os.path.exists(os.path.join(self.folder, self.name)):
                self.landed = time.monotonic()
                try:
                    self.landed_maps = anonymous_mappings(self.host_pid)
                except OSError:
                    pass
            if time.monotonic() - last_scan > 0.1:
                pids = [self.host_pid] + children_of(self.host_pid)
                last_scan = time.monotonic()
            self._stop.wait(0.002)

    def peak_between(self, start, end):
        values = [rss for moment, rss in self.series if start <= moment <= end]
        return max(values) if values else None

    def stop(self):
        self._stop.set()
        self._thread.join()


def print_grown_mappings(before, after, limit=6):
    grown = []
    for key, rss in after.items():
        growth = rss - before.get(key, 0)
        if growth >= MIB:
            grown.append((growth, key, key in before))
    grown.sort(reverse=True)
    if not grown:
        print("    none grew by 1 MiB or more")
    for growth, (start, name, size), existed in grown[:limit]:
        print("    %+7.1f MiB  %s mapping at 0x%s of %.1f MiB (%s)"
              % (growth / MIB, name, start, size / MIB,
                 "grew" if existed else "new since the idle mark"))
    left = sum(g for g, _, _ in grown[limit:])
    if left:
        print("    %+7.1f MiB  in %d more mappings" % (left / MIB, len(grown) - limit))


def memory(args, work):
    sim = qvdriver.Sim(os.path.join(args.bin, "quarvel-docusign-sim"), work,
                       sim_settings={"max_document_bytes": 4 * int(args.pdf_mib * MIB) + 64 * MIB})
    # The plug-in refuses documents over its own limit before any upload.
    with open(sim.settings_file) as f:
        client_settings = json.load(f)
    client_settings["max_document_mb"] = int(args.pdf_mib * 2) + 10
    with open(sim.settings_file, "w") as f:
        json.dump(client_settings, f)
    host = None
    try:
        small = os.path.join(work, "login.pdf")
        qvdriver.write_tiny_pdf(small, "Login")
        big = os.path.join(work, "large.pdf")
        subprocess.run([sys.executable, os.path.join(HERE, "make_pdf.py"), big,
                        str(args.pdf_mib)], check=True)
        size = os.path.getsize(big)
        print(load_text() + " (before)")

        host = start_host(args, sim, [small], work)
        # A whole round on the small document first: logged in, and the seal
        # check and the copy's path through the host have run once.
        first = one_host_round(host, sim, small, login=True)
        close_tab(host, first["tab"])
        os.remove(first["path"])

        host.request("open", path=big)
        # The host shows the tab opened last when the session tab closes. Drawing
        # the large document's page costs the host's page view several hundred
        # MiB for a moment (poppler renders its image at full size); that is the
        # host's own work and comes with any tab shown, so a small document is
        # the one shown then, and the fetch is not blamed for that drawing.
        spacer = os.path.join(work, "spacer.pdf")
        qvdriver.write_tiny_pdf(spacer, "Spacer")
        host.request("open", path=spacer)
        time.sleep(3)  # the page views draw; the host settles
        started = time.monotonic()
        session = sign_to_signing_page(host, sim, big, timeout=600)
        signing_s = time.monotonic() - started
        time.sleep(2)  # the signing page has drawn

        pid = host.proc.pid
        pids = [pid] + children_of(pid)
        idle = {}
        marked = {}
        names = {p: process_name(p) for p in pids}
        for p in pids:
            idle[p] = status_or_none(p, "VmRSS")
            try:
                with open("/proc/%d/clear_refs" % p, "w") as f:
                    f.write("5")  # the peak mark starts again from the current size
                marked[p] = True
            except OSError:
                marked[p] = False
        idle_maps = anonymous_mappings(pid)
        name = os.path.splitext(os.path.basename(big))[0] + " (signed).pdf"
        sampler = Sampler(pid, os.path.dirname(big), name)

        # The plug-in fetches the copy from the completed signing on, while the
        # viewing page shows; it gets its name once the tab is gone.
        finish_start = time.monotonic()
        finish_to_viewing_page(host, timeout=600)
        time.sleep(2)  # the viewing page has drawn
        since, start = press(host, "close")
        host.wait_event({"event": "tab_closed", "tab": session}, since=since, timeout=600)
        opened = host.wait_event({"event": "document_opened", "by": "plugin"}, since=since,
                                 timeout=600)
        hwm_after_open = status_or_none(pid, "VmHWM")
        open_maps = anonymous_mappings(pid)
        opened_at = host.arrived[opened["seq"]]
        checked = host.wait_event({"event": "signatures_checked", "tab": opened["tab"]},
                                  since=since, timeout=600)
        checked_at = host.arrived[checked["seq"]]
        at_check = {p: status_or_none(p, "VmHWM") for p in pids}
        sampler.stop()
        copy_size = os.path.getsize(opened["path"])
        states = [s["state"] for s in checked["signatures"]]
        shown = [e for e in host.events if e["seq"] > since and e["event"] == "tab_activated"]
        if shown and shown[0]["tab"] == document_tab_any(host, big):
            print("WARNING: the large document's tab was shown when the session tab closed; "
                  "its drawing is in the figures below")

        print("document %.1f MiB; signed copy %.1f MiB (seal: %s); Sign up to the signing page "
              "took %.1f s" % (size / MIB, copy_size / MIB, ", ".join(states) or "none",
                               signing_s))
        landed = sampler.landed or opened_at
        print("Close -> the copy's file named %.2f s -> the copy reported open %.2f s -> its "
              "seal checked %.2f s" % (landed - start, opened_at - start, checked_at - start))
        host_idle = idle[pid]
        fetch_peak = sampler.peak_between(finish_start, landed) or host_idle
        open_peak = max(fetch_peak, sampler.peak_between(finish_start, opened_at) or 0)
        check_peak = max(open_peak, at_check[pid] or 0) if marked[pid] else max(
            open_peak, sampler.peaks.get(pid, 0))
        print("the host process (pid %d): idle %.1f MiB (its peak mark reset to it just before "
              "Finish)" % (pid, host_idle / MIB))
        print("  %-58s %9s %10s" % ("", "peak_MiB", "over_idle"))
        for label, value in (
                ("the plug-in's fetch: Finish -> the copy's file named", fetch_peak),
                ("the host opens the copy: -> document_opened", open_peak),
                ("then: -> signatures_checked (the kernel's peak mark)", check_peak)):
            print("  %-58s %9.1f %+10.1f" % (label, value / MIB, (value - host_idle) / MIB))
        print("  (the first two are the highest of samples every 2 ms; the kernel's peak mark read "
              "just after document_opened said %+.1f MiB, the host may have begun drawing by then)"
              % (((hwm_after_open or 0) - host_idle) / MIB))

        print("every process the host started, and the host:")
        print("  %-8s %-26s %9s %9s %10s" % ("pid", "process", "idle_MiB", "peak_MiB",
                                              "over_idle"))
        total_idle = total_peak = 0
        for p in pids:
            if idle[p] is None:
                continue
            if p == pid:
                peak = check_peak
            elif at_check[p] is not None and marked[p]:
                peak = max(at_check[p], sampler.peaks.get(p, 0))
            else:
                peak = sampler.peaks.get(p, idle[p])  # ended: the highest sample
            total_idle += idle[p]
            total_peak += peak
            label = names[p] + (" (ended)" if at_check[p] is None else "")
            if p == pid:
                label += " (the host)"
            print("  %-8d %-26s %9.1f %9.1f %+10.1f" % (p, label[:26], idle[p] / MIB, peak / MIB,
                                                        (peak - idle[p]) / MIB))
        print("  %-8s %-26s %9.1f %9.1f %+10.1f" % ("all", "", total_idle / MIB,
                                                    total_peak / MIB,
                                                    (total_peak - total_idle) / MIB))

        budget = host_idle + 40 * MIB
        fetch_ok = fetch_peak <= budget
        ok = fetch_ok
        print("the plug-in's fetch alone: %+.1f MiB; <= idle + 40 MiB  %s"
              % ((fetch_peak - host_idle) / MIB, "met" if fetch_ok else "NOT MET"))
        print("host process, Finish -> the signed copy open in its tab: %+.1f MiB (no target: "
              "the desktop host keeps the bytes of every document it opens, the original's as "
              "much as the copy's)" % ((open_peak - host_idle) / MIB))
        print("BENCH|signed copy %g MiB: host memory while fetching|%+.1f MiB|idle %.1f MiB|-|"
              "<= +40 MiB|%s" % (args.pdf_mib, (fetch_peak - host_idle) / MIB, host_idle / MIB,
                                 "met" if fetch_ok else "not met"))
        print("BENCH|signed copy %g MiB: host memory, fetch + the host opening it|%+.1f MiB|"
              "idle %.1f MiB|-|none (the host holds each open document)|-"
              % (args.pdf_mib, (open_peak - host_idle) / MIB, host_idle / MIB))
        if open_peak > budget or args.show_maps:
            print("  the host's mappings grown since the idle mark, when the copy's file got "
                  "its name:")
            if sampler.landed_maps:
                print_grown_mappings(idle_maps, sampler.landed_maps)
            print("  and just after the copy was reported open:")
            print_grown_mappings(idle_maps, open_maps)
            steps = []
            for moment, rss in sampler.series:
                if landed <= moment <= opened_at and (not steps or moment - steps[-1][0] >= 0.05):
                    steps.append((moment, rss))
            print("  the host's resident size over idle from the file named to document_opened, "
                  "every 50 ms (MiB): " + " ".join("%+.0f" % ((rss - host_idle) / MIB)
                                                    for _, rss in steps))
        print(load_text() + " (after)")
        return ok
    finally:
        if host:
            host.close()
        sim.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--part", choices=["latency", "memory", "all"], default="all")
    parser.add_argument("--runs", type=int, default=int(os.environ.get("QV_BENCH_RUNS", "5")))
    parser.add_argument("--pdf-mib", type=float, default=100)
    parser.add_argument("--floor-tls", choices=["resumed", "full"], default="resumed",
                        help="the floor's TLS handshake (the plug-in resumes the session its "
                             "Sign exchanges left in libcurl's shared cache)")
    parser.add_argument("--show-maps", action="store_true",
                        help="list the host's grown mappings even when the target is met")
    parser.add_argument("--work", help="keep logs in this folder (default: a temporary one)")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    work = args.work or tempfile.mkdtemp(prefix="qv-copy-bench-")
    os.makedirs(work, exist_ok=True)
    ok = True
    try:
        if args.part in ("latency", "all"):
            print("== The signed copy in the desktop host: Close -> copy open in its tab, "
                  "against its floor")
            ok = latency(args, os.path.join(work, "latency")) and ok
        if args.part in ("memory", "all"):
            print("== Host memory while fetching the signed copy of a %g MiB PDF" % args.pdf_mib)
            ok = memory(args, os.path.join(work, "memory")) and ok
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
