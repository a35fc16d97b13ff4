#!/usr/bin/env bash
# Rehearses losing the lab's PostgreSQL server, on this machine: a primary and its synchronous
# standby (scripts/standby.sh) on two loopback ports, four processes saving invoices through
# reception's own store, the primary stopped with `pg_ctl stop -m immediate` half way and the
# standby promoted; every acknowledged save must be on the new primary, whole, with no number
# given twice. Then a point-in-time recovery (scripts/archive.sh) to a moment before a mistaken
# bulk delete must bring the deleted invoices back.
#
#   failover-rehearsal.sh [--asynchronous] [--seconds N]
#
# Ports: CLINLAB_REHEARSAL_PORTS ("55560,55561,55564" unless set: primary, standby, recovered
# copy). Without PostgreSQL's server programs it says so and exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

sync=(--sync) check=() seconds=20
while [ $# -gt 0 ]; do
    case $1 in
    --asynchronous) sync=() check=(--asynchronous); shift ;;
    --seconds) seconds=$2; shift 2 ;;
    *) sed -n '9p' "$0"; exit 2 ;;
    esac
done
IFS=, read -r pport sport rport <<<"${CLINLAB_REHEARSAL_PORTS:-55560,55561,55564}"
bench=$root/build/bench/failover/bench_failover
[ -x "$bench" ] || { echo "Failover rehearsal: $bench is not built." >&2; exit 1; }

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
as_pg=()
[ "$(id -u)" -eq 0 ] && as_pg=(runuser -u postgres --)
pair=$root/tests/fixtures/pg_pair.sh
# Under /tmp unless given: the postgres user must reach it, and the clone may sit in a private home.
dir=$(mktemp -d "${CLINLAB_REHEARSAL_DIR:-/tmp}/clinlab-rehearsal.XXXXXX")
[ ${#as_pg[@]} -gt 0 ] && chown postgres "$dir"
mkdir "$dir/logs" "$dir/scripts"
# The postgres user runs the scripts from here: the clone may sit where it cannot read.
cp scripts/archive.sh "$dir/scripts/"
chmod -R a+rX "$dir/scripts"
cleanup() {
    bash "$pair" stop "$dir/pair" >/dev/null 2>&1 || true
    if [ -f "$dir/pitr/PG_VERSION" ]; then
        "${as_pg[@]}" "$pgbin/pg_ctl" -D "$dir/pitr" -m immediate stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
ms() { date +%s%3N; }
q() { "$pgbin/psql" -h 127.0.0.1 -p "$1" -U postgres -d vuro -X -A -t -c "$2"; }

set +e
said=$(bash "$pair" start "$dir/pair" "$pport" "$sport" "${sync[@]}" --archive "$dir/archive" 2>&1)
rc=$?
set -e
if [ $rc -eq 77 ]; then
    echo "Failover rehearsal skipped: $said"
    exit 0
fi
[ $rc -eq 0 ] || { echo "Failover rehearsal: the primary and standby did not start: $said" >&2; exit 1; }

conn="host=127.0.0.1,127.0.0.1 port=$pport,$sport user=postgres dbname=vuro"
"$bench" --prepare "$conn"
savers=()
for i in 0 1 2 3; do
    "$bench" --saver "$conn" "$i" "$seconds" >"$dir/logs/saver-$i.log" 2>"$dir/logs/err-$i" &
    savers+=($!)
done
sleep $((seconds / 2))
killed=$(ms)
bash "$pair" kill-primary "$dir/pair"
bash "$pair" promote "$dir/pair" "$sport"
promoted=$(ms)
for pid in "${savers[@]}"; do wait "$pid"; done

echo "== Failover: primary stopped with pg_ctl stop -m immediate after $((seconds / 2)) s of $seconds s"
echo "promotion (pg_ctl promote) done $(((promoted - killed))) ms after the primary's death"
"$bench" --check "$conn" "$dir/logs" "$killed" "${check[@]}"

# ---- Point-in-time recovery on the new primary, which archives into the same folder ----
echo "== Point-in-time recovery"
"${as_pg[@]}" bash "$dir/scripts/archive.sh" --base-backup "$dir/archive" --host "$dir/pair" \
    --port "$sport" >"$dir/base-backup.log" 2>&1 || { cat "$dir/base-backup.log" >&2; exit 1; }
base=$(sed -n 's/^Base backup: //p' "$dir/base-backup.log")
kept=$(q "$sport" "SELECT count(*) FROM Lab")
kept_tests=$(q "$sport" "SELECT count(*) FROM LabTest")
sleep 1
target=$(q "$sport" "SELECT to_char(clock_timestamp(), 'YYYY-MM-DD HH24:MI:SS.USTZH')")
sleep 1
"$bench" --bulk-delete "host=127.0.0.1 port=$sport user=postgres dbname=vuro"
left=$(q "$sport" "SELECT count(*) FROM Lab")
# The delete's WAL reaches the archive with the next segment switch.
segment=$(q "$sport" "SELECT pg_walfile_name(pg_switch_wal())")
for _ in $(seq 100); do
    last=$(q "$sport" "SELECT coalesce(last_archived_wal, '') FROM pg_stat_archiver")
    [[ $last > $segment || $last == "$segment" ]] && break
    sleep 0.2
done
# What the backup window shows on the new primary: just archived, just backed up, no failure.
window=$("$bench" --archive "host=127.0.0.1 port=$sport user=postgres dbname=vuro")
echo "$window" | sed 's/^/backup window: /'
if grep -q '^WARNING' <<<"$window"; then
    echo "The new primary's archive is not in order." >&2
    exit 1
fi
"${as_pg[@]}" bash "$dir/scripts/archive.sh" --recover "$base" "$dir/archive" "$target" "$dir/pitr" \
    --port "$rport" >/dev/null
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$dir/pitr" -l "$dir/pitr.log" -w start >/dev/null
for _ in $(seq 150); do
    [ "$(q "$rport" "SELECT pg_is_in_recovery()" 2>/dev/null)" = f ] && break
    sleep 0.2
done
restored=$(q "$rport" "SELECT count(*) FROM Lab")
restored_tests=$(q "$rport" "SELECT count(*) FROM LabTest")
echo "invoices: $kept before the bulk delete, $left after it, $restored after recovery to $target"
echo "test rows: $kept_tests before, $restored_tests after recovery"
if [ "$restored" != "$kept" ] || [ "$restored_tests" != "$kept_tests" ] || [ "$left" != 0 ]; then
    echo "Point-in-time recovery did not bring the deleted rows back." >&2
    exit 1
fi
echo "Failover rehearsal passed."
