#!/usr/bin/env bash
# Runs the benchmarks that measure the windows' actions on a generated database and prints one
# table: action, back end, median, the median of the same statements replayed raw on a second
# connection, their ratio, and statements per action. Builds nothing: build first
# (cmake --build build). Run by hand, never by ctest.
#
#   bench/run_all.sh --sqlite FILE      an SQLite database (copied; the file is never written)
#   bench/run_all.sh --pg "host=H port=P user=U dbname=D"
#                                       a PostgreSQL database made by clinlab-datagen; the
#                                       benchmarks undo what they write, but use a copy anyway;
#                                       the login runs on a copy named "vuro", which the
#                                       server must not have yet
#   --runs N                            iterations per action (default 30)
#   --json DIR                          keep each benchmark's JSON output there
# Both back ends may be given at once. A benchmark joins the table by reporting the counters
# median_ms, raw_ms, ratio and statements (bench/replay/ActionMeasure.h) under the name
# "Action/Back end"; add its executable to `benches` below. An action that sends no statement
# (the splash) has no raw figure and shows "-"; a grid's list is replayed only as far as its first
# screen, and the login's raw figure is its statements alone, without the password hash.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CLINLAB_BUILD_DIR:-build}
benches=(bench/reception/bench_reception bench/registers/bench_registers bench/app/bench_login)

sqlite="" pg="" runs=30 jsondir=""
while [ $# -gt 0 ]; do
    case "$1" in
        --sqlite) sqlite=$(realpath "$2"); shift 2 ;;
        --pg) pg="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --json) jsondir="$2"; shift 2 ;;
        -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
        *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
    esac
done
if [ -z "$sqlite" ] && [ -z "$pg" ]; then
    echo "give --sqlite FILE and/or --pg CONNECTION (see --help)" >&2
    exit 2
fi
command -v jq >/dev/null || { echo "needs jq (apt-get install jq)" >&2; exit 1; }
[ -z "$jsondir" ] && { jsondir=$(mktemp -d); trap 'rm -rf "$jsondir"' EXIT; }
mkdir -p "$jsondir"

env_vars=(CLINLAB_BENCH_RUNS="$runs" QT_QPA_PLATFORM=offscreen)
if [ -n "$sqlite" ]; then env_vars+=(CLINLAB_BENCH_DB="$sqlite"); else env_vars+=(CLINLAB_BENCH_SKIP_SQLITE=1); fi
[ -n "$pg" ] && env_vars+=(CLINLAB_BENCH_PG="$pg")

for bench in "${benches[@]}"; do
    exe="$build/$bench"
    [ -x "$exe" ] || { echo "missing $exe: build first" >&2; exit 1; }
    echo "running $bench ..." >&2
    env "${env_vars[@]}" "$exe" --benchmark_format=json \
        --benchmark_out="$jsondir/$(basename "$bench").json" --benchmark_out_format=json \
        >/dev/null
done

jq -rs '
  [.[].benchmarks[] | select(.median_ms != null and .run_type == "iteration")] as $rows
  | ["Action", "Back end", "Median ms", "Raw SQL ms", "Ratio", "Statements"],
    ($rows[] | (.name | split("/")) as $n
      | [$n[0], ($n[1] // "" | sub(" *\\(.*"; "")),
         (.median_ms * 10 | round / 10 | tostring),
         (if .raw_ms then .raw_ms * 10 | round / 10 | tostring else "-" end),
         (if .raw_ms then .ratio * 100 | round / 100 | tostring else "-" end),
         (.statements | round | tostring)])
  | @tsv' "$jsondir"/*.json | column -t -s $'\t'
