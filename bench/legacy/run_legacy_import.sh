#!/usr/bin/env bash
# Times `clinlab --import-legacy` on a generated laboratory written as an SSMS script.
#   bench/legacy/run_legacy_import.sh [invoices] [postgres-port]
# Builds nothing: needs build/app/clinlab, build/bench/datagen/clinlab-datagen and
# build/bench/legacy/legacy_script_writer. With a port, also imports into a PostgreSQL server
# on 127.0.0.1 (role postgres, its database "vuro" dropped first).
set -euo pipefail
cd "$(dirname "$0")/../.."
invoices=${1:-20000}
port=${2:-}
work=$(mktemp -d /tmp/legacy-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
build/bench/datagen/clinlab-datagen --sqlite "$work/source.db" --invoices "$invoices" \
    --patients $((invoices / 3)) >/dev/null
build/bench/legacy/legacy_script_writer --db "$work/source.db" --out "$work/VUro.sql"
echo "script: $(du -h "$work/VUro.sql" | cut -f1) for $invoices invoices"

measure() {  # label, server, home
    local label=$1 server=$2 home=$3
    CLINLAB_HOME="$home" /usr/bin/time -v build/app/clinlab --import-legacy "$work/VUro.sql" \
        --server "$server" >"$work/out.txt" 2>"$work/time.txt" || {
        cat "$work/out.txt" "$work/time.txt"; return 1; }
    local secs rss rows
    secs=$(grep 'Elapsed (wall clock)' "$work/time.txt" | awk '{print $NF}' |
        awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')
    rss=$(grep 'Maximum resident' "$work/time.txt" | awk '{print $NF}')
    rows=$(awk '/^Table/{t=1;next} t&&NF==0{t=0} t{s+=$2} END{print s}' "$work/out.txt")
    grep -q 'The totals agree' "$work/out.txt" || echo "$label: TOTALS DO NOT AGREE"
    printf '%-10s %10s rows %8.1f s %10.0f rows/s %8.1f MB peak\n' "$label" "$rows" "$secs" \
        "$(echo "$rows / $secs" | bc -l)" "$(echo "$rss / 1024" | bc -l)"
}

mkdir -p "$work/home-sqlite"
measure SQLite "sqlite:$work/target.db" "$work/home-sqlite"
if [ -n "$port" ]; then
    psql -h 127.0.0.1 -p "$port" -U postgres -d postgres -qc 'DROP DATABASE IF EXISTS vuro' >/dev/null
    home="$work/home-pg"
    mkdir -p "$home/config/LAB"
    printf 'Client\r\n' >"$home/config/LAB/logType.sys"
    printf 'postgres\r\n\r\n' >"$home/config/LAB/PgLogin.sys"
    chmod 600 "$home/config/LAB/PgLogin.sys"
    measure PostgreSQL "127.0.0.1:$port" "$home"
fi
