#!/usr/bin/env bash
# Runs the benchmarks that measure the windows' actions on a generated database and prints one
# table: action, back end, the median painted and unpainted, the median of the same statements
# replayed raw on a second connection, both ratios to it, statements per action and the load. Builds nothing: build first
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
benches=(bench/reception/bench_reception bench/registers/bench_registers bench/lab/bench_lab
         bench/accounts/bench_accounts bench/dayview/bench_dayview bench/app/bench_login)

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

# Painted: from the input event to the end of the first paint that shows the result
# (ActionMeasure::runPainted); unpainted: to the action's end, before that paint. Load: the
# machine's one-minute load average as the benchmark's executable started (a shared machine
# makes every figure indicative only).
jq -rs '
  def ms: . * 10 | round / 10 | tostring;
  def x: . * 100 | round / 100 | tostring;
  [.[] | (.context.load_avg[0] // null) as $load
       | .benchmarks[] | select(.median_ms != null and .run_type == "iteration")
       | . + {load: $load}] as $rows
  | ["Action", "Back end", "Painted ms", "Unpainted ms", "Raw SQL ms", "Painted/raw",
     "Unpainted/raw", "Statements", "Load"],
    ($rows[] | (.name | split("/")) as $n
      | (.painted // 0) as $p
      | [$n[0], ($n[1] // "" | sub(" *\\(.*"; "")),
         (if $p == 1 then .median_ms | ms else "-" end),
         (if $p == 1 then .unpainted_ms | ms else .median_ms | ms end),
         (if .raw_ms then .raw_ms | ms else "-" end),
         (if $p == 1 and .raw_ms then .ratio | x else "-" end),
         (if .raw_ms then (if $p == 1 then .unpainted_ratio else .ratio end) | x else "-" end),
         (.statements | round | tostring),
         (if .load then .load * 10 | round / 10 | tostring else "-" end)])
  | @tsv' "$jsondir"/*.json | column -t -s $'\t'
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
