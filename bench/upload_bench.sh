#!/usr/bin/env bash
# Whole-process upload figures for 20 MiB and 100 MiB PDFs:
#   bench/upload_bench.sh [BUILD_FOLDER]
# For each size, against a fresh local service: the plug-in's upload (load the
# file as Base64, one CreateEnvelope) as a whole bench_upload_client process,
# and the curl command-line tool posting the same request bytes, both timed
# from outside from process start to exit (bench/upload_compare.py). Medians of
# QV_BENCH_RUNS (default 9) alternating runs each, the machine load printed.
# Targets: the client's wall time <= 1.0 x curl's; its peak RSS <= 1.5 x the
# PDF + 40 MiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)

if [ -z "${QV_SIM_HTTPS_PORT:-}" ]; then
  exec "$here/with_sim.sh" "$build" "$0" "$build"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-upload-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
exec python3 "$here/upload_compare.py" --client "$build/bin/bench_upload_client" \
  --make-pdf "$here/make_pdf.py" --port "$QV_SIM_HTTPS_PORT" --ca "$QV_SIM_CA_FILE" \
  --work "$work" --sim-data "$(dirname "$QV_SIM_CA_FILE")" --runs "${QV_BENCH_RUNS:-9}" --sizes "${QV_BENCH_UPLOAD_MIB:-20,100}"
