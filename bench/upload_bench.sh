#!/usr/bin/env bash
# Whole-process upload figures for 20 MiB and 100 MiB PDFs:
#   bench/upload_bench.sh [BUILD_FOLDER]
# For each size, against the local service: the plug-in's upload (load the file
# as Base64, one CreateEnvelope) run by bench_upload_client under /usr/bin/time,
# and the same request bytes posted by the curl command-line tool. Prints both
# wall times, their ratio, and the client's peak memory against its budget
# (wall time <= 1.3 x curl's; peak RSS <= 1.5 x PDF size + 40 MiB). Best of
# five runs each (QV_BENCH_RUNS).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)

if [ -z "${QV_SIM_HTTPS_PORT:-}" ]; then
  exec "$here/with_sim.sh" "$build" "$0" "$build"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-upload-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
client=$build/bin/bench_upload_client
port=$QV_SIM_HTTPS_PORT
ca=$QV_SIM_CA_FILE
runs=${QV_BENCH_RUNS:-5}
status=0

printf '%-8s %12s %12s %7s %12s %12s %s\n' size client_s curl_s ratio peak_MiB budget_MiB verdict
for mib in 20 100; do
  pdf=$work/doc-$mib.pdf
  python3 "$here/make_pdf.py" "$pdf" "$mib"
  pdf_bytes=$(stat -c %s "$pdf")

  "$client" --pdf "$pdf" --port "$port" --ca "$ca" \
    --dump-request "$work/request.xml" --dump-headers "$work/headers.txt" >"$work/dump.txt"
  url=$(sed -n 's/.* url=\([^ ]*\).*/\1/p' "$work/dump.txt")

  best_client=; best_curl=; peak_kib=0
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    code=$(curl -sS -o "$work/curl-answer.xml" -w '%{http_code}' --http1.0 --cacert "$ca" \
      -H @"$work/headers.txt" --data-binary @"$work/request.xml" "$url")
    end=$(date +%s.%N)
    [ "$code" = 200 ] || { echo "curl upload answered $code" >&2; head -c 600 "$work/curl-answer.xml" >&2; exit 1; }
    curl_s=$(python3 -c "print(f'{$end - $start:.4f}')")

    /usr/bin/time -v -o "$work/time.txt" "$client" --pdf "$pdf" --port "$port" --ca "$ca" >"$work/client.txt"
    client_s=$(sed -n 's/.*total_seconds=\([0-9.]*\).*/\1/p' "$work/client.txt")
    kib=$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p' "$work/time.txt")

    best_curl=$(python3 -c "print(min(x for x in [$curl_s, ${best_curl:-$curl_s}]))")
    best_client=$(python3 -c "print(min(x for x in [$client_s, ${best_client:-$client_s}]))")
    [ "$kib" -gt "$peak_kib" ] && peak_kib=$kib
  done

  python3 - "$mib" "$best_client" "$best_curl" "$peak_kib" "$pdf_bytes" <<'PY' || status=1
import sys
mib, client, curl, peak_kib, pdf_bytes = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
peak = peak_kib / 1024
budget = 1.5 * pdf_bytes / 2**20 + 40
ratio = client / curl
ok = ratio <= 1.3 and peak <= budget
print(f"{mib + ' MiB':<8} {client:12.4f} {curl:12.4f} {ratio:7.2f} {peak:12.1f} {budget:12.1f} {'ok' if ok else 'OVER TARGET'}")
sys.exit(0 if ok else 1)
PY
done
echo "client_s: load as Base64 + CreateEnvelope (login excluded); curl_s: curl process posting the same bytes"
exit $status
