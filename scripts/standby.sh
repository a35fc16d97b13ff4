#!/usr/bin/env bash
# A second PostgreSQL server standing by for the lab's server: a streaming replica made with
# pg_basebackup, kept through a replication slot, optionally synchronous (an acknowledged save is
# then on both machines); and its promotion when the lab's server is lost.
#
#   standby.sh --primary HOST[:PORT] --data DIR [--port PORT] [--user ROLE] [--slot NAME]
#              [--sync [--admin ROLE]] [--socket DIR] [--no-start]
#   standby.sh --promote --data DIR [--port PORT] [--socket DIR]
#
# Run it on the standby machine as the operating system user that runs PostgreSQL (postgres).
# Every command it runs is printed first, so the same steps can be typed by hand.
set -euo pipefail

usage() {
    sed -n '6,8p' "$0" | sed 's/^# \{0,1\}/usage: /; 2,3s/^usage: /       /'
    exit 2
}
die() {
    echo "standby.sh: $*" >&2
    exit 1
}
run() {
    echo "+ $*"
    "$@"
}

primary="" data="" port=5432 user=replicator slot=clinlab_standby sync=0 admin=postgres
socket="" start=1 promote=0
while [ $# -gt 0 ]; do
    case $1 in
    --primary) primary=${2:-}; shift 2 ;;
    --data) data=${2:-}; shift 2 ;;
    --port) port=${2:-}; shift 2 ;;
    --user) user=${2:-}; shift 2 ;;
    --slot) slot=${2:-}; shift 2 ;;
    --admin) admin=${2:-}; shift 2 ;;
    --socket) socket=${2:-}; shift 2 ;;
    --sync) sync=1; shift ;;
    --no-start) start=0; shift ;;
    --promote) promote=1; shift ;;
    *) usage ;;
    esac
done
[ -n "$data" ] || usage
[[ $port =~ ^[0-9]+$ ]] || die "the port must be a number: $port"
# The slot's name is also the standby's name on the primary (synchronous_standby_names).
[[ $slot =~ ^[a-z0-9_]+$ ]] || die "a slot name is lower-case letters, digits and _: $slot"

pgbin=${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
[ -n "$pgbin" ] && [ -x "$pgbin/pg_ctl" ] ||
    die "PostgreSQL's server programs were not found; install postgresql or set PGBIN."
export PATH="$pgbin:$PATH"

# psql on this machine's server, through its socket folder.
local_psql=(psql --port="$port" --dbname=postgres --no-psqlrc --quiet)
[ -n "$socket" ] && local_psql+=(--host="$socket")

if [ "$promote" -eq 1 ]; then
    [ -f "$data/standby.signal" ] || die "$data is not a standby (no standby.signal)."
    run pg_ctl --pgdata="$data" --wait promote
    # This server now runs alone: its saves must not wait for a standby it does not have.
    run "${local_psql[@]}" --command="ALTER SYSTEM RESET synchronous_standby_names" \
        --command="SELECT pg_reload_conf()" >/dev/null
    echo "Promoted: $data now accepts saves on port $port."
    echo "Do not start the old primary again as it is: make it the new standby with this script."
    exit 0
fi

[ -n "$primary" ] || usage
primary_host=$primary primary_port=5432
if [[ $primary == *:* ]]; then
    primary_host=${primary%:*}
    primary_port=${primary##*:}
fi
if [ -e "$data" ] && [ -n "$(ls -A "$data")" ]; then
    die "$data is not empty; the standby needs an empty folder."
fi

# The whole database, with the WAL written meanwhile; --write-recovery-conf makes it a standby
# that follows the primary (standby.signal, primary_conninfo naming it, primary_slot_name), and
# the slot keeps the primary from recycling WAL the standby has not received yet.
run pg_basebackup --pgdata="$data" \
    --dbname="host=$primary_host port=$primary_port user=$user application_name=$slot" \
    --wal-method=stream --write-recovery-conf --create-slot --slot="$slot" --checkpoint=fast
chmod 700 "$data"
{
    echo "# standby.sh: this server's own settings"
    echo "port = '$port'"
    [ -n "$socket" ] && echo "unix_socket_directories = '$socket'"
    echo "hot_standby = on"
    # When the primary archives its WAL, the standby archives what it receives too (into the
    # same folder, which both machines must see under the same path): a segment the primary
    # finished but had not archived when it died is then still archived. The archive command
    # accepts a file already there with the same content.
    if grep -Eqs "^[[:space:]]*archive_mode[[:space:]]*=[[:space:]]*'?on'?" \
        "$data/postgresql.conf" "$data/postgresql.auto.conf"; then
        echo "archive_mode = 'always'"
    fi
} >>"$data/postgresql.auto.conf"

if [ "$start" -eq 1 ]; then
    run pg_ctl --pgdata="$data" --log="${data%/}.log" --wait start
fi

if [ "$start" -eq 1 ]; then
    # The standby is ready once it receives the primary's WAL as it is written.
    state=""
    for _ in $(seq 60); do
        state=$("${local_psql[@]}" --tuples-only --no-align \
            --command="SELECT status FROM pg_stat_wal_receiver" 2>/dev/null || true)
        [ "$state" = streaming ] && break
        sleep 0.5
    done
    [ "$state" = streaming ] || die "the standby is not streaming from the primary; see ${data%/}.log."
    echo "Standby on port $port is streaming from $primary_host:$primary_port."
fi

if [ "$sync" -eq 1 ]; then
    # Every commit on the primary now waits until this standby has it on disk (set once the
    # standby streams, or the lab's saves would wait for it meanwhile).
    run psql --host="$primary_host" --port="$primary_port" --username="$admin" \
        --dbname=postgres --no-psqlrc --quiet \
        --command="ALTER SYSTEM SET synchronous_standby_names = '\"$slot\"'" \
        --command="SELECT pg_reload_conf()" >/dev/null
    state=""
    for _ in $(seq 40); do
        state=$(psql --host="$primary_host" --port="$primary_port" --username="$admin" \
            --dbname=postgres --no-psqlrc --tuples-only --no-align --command="SELECT sync_state \
            FROM pg_stat_replication WHERE application_name = '$slot'" 2>/dev/null || true)
        [ "$state" = sync ] && break
        sleep 0.25
    done
    [ "$state" = sync ] || die "the primary does not count the standby as synchronous (${state:-absent})."
    echo "The primary now waits for this standby at every commit."
fi
