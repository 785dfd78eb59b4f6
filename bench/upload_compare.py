#!/usr/bin/env python3
"""Whole process against whole process: bench_upload_client posting a PDF as
one CreateEnvelope, and the curl command-line tool posting the same request
bytes (body and header lines) to the same local service, in its two ways:
streaming the request file as it sends (-T, the faster: the reference of the
target) and reading the file whole first (--data-binary, shown beside it).

Each run is timed from outside, from the start of the process to its exit, so
every side pays for process start, loading the trust store, the TLS handshake
and the upload. The runs take turns (each round in another order); the figures
are the medians. The client's peak memory is the largest of its runs, against
its budget (1.5 x the PDF + 40 MiB).

With --sim-data (the local service's data folder, for its control secret),
the first run of each side is checked against the service's record of it:
the same method, HTTP version, header lines and body bytes (by SHA-256), so a
side that sent other bytes cannot report a figure.

usage: upload_compare.py --client PATH --make-pdf SCRIPT --port N --ca FILE
                         --work DIR [--sim-data DIR] [--runs N] [--sizes 20,100]
Prints a table, then one BENCH| line per figure; exits 1 when a target is missed.
"""
import argparse
import hashlib
import json
import os
import ssl
import urllib.request
import statistics
import subprocess
import sys
import time

TIME_TARGET = 1.00  # client's median wall time over curl's


def load():
    one, five, fifteen = os.getloadavg()
    return f"load {one:.2f} {five:.2f} {fifteen:.2f} on {os.cpu_count()} cores"


def timed(command, out_path):
    """Runs `command` with stdout to `out_path`; (seconds, exit status, peak KiB)."""
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        errors = process.stderr.read().decode(errors="replace")
        process.stderr.close()
    return seconds, process.returncode, usage.ru_maxrss, errors


def fail(text):
    print(text, file=sys.stderr)
    sys.exit(1)


class SimRecord:
    """What the local service kept of the last CreateEnvelope it was sent."""

    def __init__(self, port, ca, data_dir):
        self.base = f"https://localhost:{port}/_sim/"
        self.context = ssl.create_default_context(cafile=ca)
        with open(os.path.join(data_dir, "control.secret")) as f:
            self.secret = f.read().strip()

    def _get(self, path):
        request = urllib.request.Request(self.base + path,
                                         headers={"X-Sim-Control-Secret": self.secret})
        return urllib.request.urlopen(request, context=self.context, timeout=120)

    def last_create_envelope(self):
        digest = hashlib.sha256()
        with self._get("last_body?operation=CreateEnvelope") as answer:
            while chunk := answer.read(1 << 20):
                digest.update(chunk)
        with self._get("log") as answer:
            lines = [json.loads(line) for line in answer.read().decode().splitlines() if line]
        entry = [e for e in lines if e.get("operation") == "CreateEnvelope"][-1]
        return (entry["method"], entry["http_version"], sorted(entry["headers"].items()),
                entry["status"], digest.hexdigest())


def row(name, figure, reference, ratio, target, met):
    print(f"BENCH|{name}|{figure}|{reference}|{ratio:.2f}x|{target}|{'met' if met else 'not met'}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--client", required=True)
    p.add_argument("--make-pdf", required=True)
    p.add_argument("--port", required=True)
    p.add_argument("--ca", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--sim-data")
    p.add_argument("--runs", type=int, default=9)
    p.add_argument("--sizes", default="20,100")
    a = p.parse_args()

    record = SimRecord(a.port, a.ca, a.sim_data) if a.sim_data else None
    print(f"machine: {load()}")
    ok = True
    results = []
    for mib in [int(s) for s in a.sizes.split(",")]:
        pdf = os.path.join(a.work, f"doc-{mib}.pdf")
        subprocess.run([sys.executable, a.make_pdf, pdf, str(mib)], check=True)
        pdf_bytes = os.path.getsize(pdf)
        request = os.path.join(a.work, "request.xml")
        headers = os.path.join(a.work, "headers.txt")
        dump = subprocess.run([a.client, "--pdf", pdf, "--port", a.port, "--ca", a.ca,
                               "--dump-request", request, "--dump-headers", headers],
                              check=True, capture_output=True, text=True).stdout
        fields = dump.strip()
        url = fields.split(" url=", 1)[1].split(" ", 1)[0]
        account_id = fields.split(" account_id=", 1)[1].split(" ", 1)[0]
        user_name = fields.split(" user_name=", 1)[1]
        header_lines = [line for line in open(headers).read().split("\n") if line]

        client = [a.client, "--pdf", pdf, "--port", a.port, "--ca", a.ca,
                  "--account-id", account_id, "--user-name", user_name]
        # The same header lines as the plug-in's; no user agent (the plug-in
        # sends none); the body from the request file.
        curl = ["curl", "-sS", "-o", os.path.join(a.work, "curl-answer.xml"),
                "-w", "%{http_code}", "--http1.0", "--cacert", a.ca, "-A", ""]
        for line in header_lines:
            curl += ["-H", line]
        commands = {
            "client": client,
            "curl": curl + ["-X", "POST", "-T", request, url],
            "curl_whole": curl + ["--data-binary", "@" + request, url],
        }

        def run(side):
            out = os.path.join(a.work, side + ".out")
            seconds, code, peak_kib, errors = timed(commands[side], out)
            said = open(out, errors="replace").read()
            if code != 0:
                fail(f"{side} failed ({code}): {errors.strip()} {said.strip()}")
            if side != "client" and said.strip() != "200":
                answer = open(os.path.join(a.work, "curl-answer.xml"), errors="replace").read()
                fail(f"{side} upload answered {said.strip()}: {answer[:600]}")
            return seconds, peak_kib

        # One run of each first, not counted: the files are then in the page
        # cache for all alike. Each is checked against the service's record.
        sides = list(commands)
        sent = {}
        for side in sides:
            run(side)
            if record:
                sent[side] = record.last_create_envelope()
        if record:
            if any(sent[side] != sent["client"] for side in sides):
                fail("the sides sent different requests: " + json.dumps(sent, indent=1))
            if sent["client"][3] != 200:
                fail(f"the service answered CreateEnvelope with {sent['client'][3]}")
            print(f"{mib} MiB: every side sent the same request (body SHA-256 "
                  f"{sent['client'][4][:16]}...)")
        times = {side: [] for side in sides}
        peak_kib = 0
        for i in range(a.runs):
            turn = i % len(sides)
            for side in sides[turn:] + sides[:turn]:
                seconds, kib = run(side)
                times[side].append(seconds)
                if side == "client":
                    peak_kib = max(peak_kib, kib)
        client_s = statistics.median(times["client"])
        curl_s = statistics.median(times["curl"])
        whole_s = statistics.median(times["curl_whole"])
        ratio = client_s / curl_s
        peak = peak_kib / 1024
        budget = 1.5 * pdf_bytes / 2**20 + 40
        results.append((mib, client_s, curl_s, whole_s, ratio, peak, budget))
        ok = ok and ratio <= TIME_TARGET and peak <= budget

    print(f"machine: {load()}")
    print(f"{'size':<8} {'client_s':>10} {'curl_T_s':>10} {'curl_data_s':>11} {'ratio':>6} "
          f"{'peak_MiB':>9} {'budget_MiB':>10}")
    for mib, client_s, curl_s, whole_s, ratio, peak, budget in results:
        print(f"{str(mib) + ' MiB':<8} {client_s:10.4f} {curl_s:10.4f} {whole_s:11.4f} "
              f"{ratio:6.2f} {peak:9.1f} {budget:10.1f}")
    print(f"medians of {a.runs} runs each, taking turns; whole processes timed from outside; "
          "curl_T streams the file (-T), curl_data reads it whole first (--data-binary)")
    for mib, client_s, curl_s, whole_s, ratio, peak, budget in results:
        row(f"Upload {mib} MiB: client process to curl -T process", f"{client_s * 1e3:.1f} ms",
            f"{curl_s * 1e3:.1f} ms", ratio, f"<= {TIME_TARGET:.2f}x", ratio <= TIME_TARGET)
        print(f"BENCH|Upload {mib} MiB: client process to curl --data-binary process|"
              f"{client_s * 1e3:.1f} ms|{whole_s * 1e3:.1f} ms|{client_s / whole_s:.2f}x|-|-")
        row(f"Upload {mib} MiB: client peak memory to budget", f"{peak:.1f} MiB",
            f"{budget:.1f} MiB", peak / budget, "<= 1.00x", peak <= budget)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
