#!/usr/bin/env python3
"""Whole process against whole process: bench_upload_client posting a PDF as
one CreateEnvelope, and the curl command-line tool posting the same request
bytes (body and header lines) to the same local service.

Each run is timed from outside, from the start of the process to its exit, so
both sides pay for process start, loading the trust store, the TLS handshake
and the upload. The runs of the two alternate (client first, then curl first,
...); the figures are the medians. The client's peak memory is the largest of
its runs, against its budget (1.5 x the PDF + 40 MiB).

usage: upload_compare.py --client PATH --make-pdf SCRIPT --port N --ca FILE
                         --work DIR [--runs N] [--sizes 20,100]
Prints a table, then one BENCH| line per figure; exits 1 when a target is missed.
"""
import argparse
import os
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


def row(name, figure, reference, ratio, target, met):
    print(f"BENCH|{name}|{figure}|{reference}|{ratio:.2f}x|{target}|{'met' if met else 'not met'}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--client", required=True)
    p.add_argument("--make-pdf", required=True)
    p.add_argument("--port", required=True)
    p.add_argument("--ca", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--runs", type=int, default=9)
    p.add_argument("--sizes", default="20,100")
    a = p.parse_args()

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
        # sends none); the body read from the file.
        curl = ["curl", "-sS", "-o", os.path.join(a.work, "curl-answer.xml"),
                "-w", "%{http_code}", "--http1.0", "--cacert", a.ca, "-A", ""]
        for line in header_lines:
            curl += ["-H", line]
        curl += ["--data-binary", "@" + request, url]

        def run(side):
            command = client if side == "client" else curl
            out = os.path.join(a.work, side + ".out")
            seconds, code, peak_kib, errors = timed(command, out)
            said = open(out, errors="replace").read()
            if code != 0:
                fail(f"{side} failed ({code}): {errors.strip()} {said.strip()}")
            if side == "curl" and said.strip() != "200":
                answer = open(os.path.join(a.work, "curl-answer.xml"), errors="replace").read()
                fail(f"curl upload answered {said.strip()}: {answer[:600]}")
            return seconds, peak_kib

        # One run of each first, not counted: the files are then in the page
        # cache for both alike.
        run("client")
        run("curl")
        times = {"client": [], "curl": []}
        peak_kib = 0
        for i in range(a.runs):
            for side in (("client", "curl") if i % 2 == 0 else ("curl", "client")):
                seconds, kib = run(side)
                times[side].append(seconds)
                if side == "client":
                    peak_kib = max(peak_kib, kib)
        client_s = statistics.median(times["client"])
        curl_s = statistics.median(times["curl"])
        ratio = client_s / curl_s
        peak = peak_kib / 1024
        budget = 1.5 * pdf_bytes / 2**20 + 40
        results.append((mib, client_s, curl_s, ratio, peak, budget))
        ok = ok and ratio <= TIME_TARGET and peak <= budget

    print(f"machine: {load()}")
    print(f"{'size':<8} {'client_s':>10} {'curl_s':>10} {'ratio':>6} {'peak_MiB':>9} {'budget_MiB':>10}")
    for mib, client_s, curl_s, ratio, peak, budget in results:
        print(f"{str(mib) + ' MiB':<8} {client_s:10.4f} {curl_s:10.4f} {ratio:6.2f} {peak:9.1f} {budget:10.1f}")
    print(f"medians of {a.runs} alternating runs each; whole processes timed from outside")
    for mib, client_s, curl_s, ratio, peak, budget in results:
        row(f"Upload {mib} MiB: client process to curl process", f"{client_s * 1e3:.1f} ms",
            f"{curl_s * 1e3:.1f} ms", ratio, f"<= {TIME_TARGET:.2f}x", ratio <= TIME_TARGET)
        row(f"Upload {mib} MiB: client peak memory to budget", f"{peak:.1f} MiB",
            f"{budget:.1f} MiB", peak / budget, "<= 1.00x", peak <= budget)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
