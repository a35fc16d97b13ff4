#!/usr/bin/env bash
# Starts a throw-away PostgreSQL cluster, runs the soak (bench_soak) against it with the server
# restarted half way, and removes the cluster. Usage: run_soak.sh [seconds] [port]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-240}
port=${2:-55570}
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
pgdir=$(mktemp -d /tmp/clinlab-soak.XXXXXX)
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$pgdir"
    as_pg=(runuser -u postgres --)
fi
cleanup() {
    "${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$pgdir"
}
trap cleanup EXIT
"${as_pg[@]}" "$pgbin/initdb" -D "$pgdir/data" -A trust -U postgres >/dev/null
opts="-p $port -k $pgdir -c listen_addresses=127.0.0.1 -c max_connections=100"
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/log" -w -o "$opts" start >/dev/null
"${as_pg[@]}" "$pgbin/createdb" -h 127.0.0.1 -p "$port" -U postgres clinlab_soak

restart="${as_pg[*]} $pgbin/pg_ctl -D $pgdir/data -l $pgdir/log -w -m fast -o '$opts' restart"
build/bench/soak/bench_soak \
    "host=127.0.0.1 port=$port user=postgres dbname=clinlab_soak" "$seconds" "$restart"
