#!/usr/bin/env bash
# Continuous archiving of the lab's PostgreSQL server into a folder, base backups next to it, and
# point-in-time recovery from them to a given minute.
#
#   archive.sh --on FOLDER [--host H] [--port P] [--user ROLE]
#   archive.sh --base-backup FOLDER [--host H] [--port P] [--user ROLE]
#   archive.sh --recover BACKUP ARCHIVE "YYYY-MM-DD HH:MM" NEWDATA [--port P]
#
# --on sets archive_mode and archive_command (a restart of the server follows, once);
# --base-backup writes FOLDER/base-DATE_TIME with pg_basebackup; --recover makes NEWDATA, a data
# folder that, once started, replays the archive up to that minute and then accepts saves.
# Run it as the operating system user that runs PostgreSQL (postgres). Every command it runs is
# printed first.
set -euo pipefail

usage() {
    sed -n '5,7p' "$0" | sed 's/^# \{0,1\}/usage: /'
    exit 2
}
die() {
    echo "archive.sh: $*" >&2
    exit 1
}
run() {
    echo "+ $*"
    "$@"
}

mode=${1:-}
[ $# -gt 0 ] && shift
args=()
host="" port="" user=""
while [ $# -gt 0 ]; do
    case $1 in
    --host) host=${2:-}; shift 2 ;;
    --port) port=${2:-}; shift 2 ;;
    --user) user=${2:-}; shift 2 ;;
    --*) usage ;;
    *) args+=("$1"); shift ;;
    esac
done
conn=()
[ -n "$host" ] && conn+=(--host="$host")
[ -n "$port" ] && conn+=(--port="$port")
[ -n "$user" ] && conn+=(--username="$user")

pgbin=${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
[ -n "$pgbin" ] && [ -x "$pgbin/pg_basebackup" ] ||
    die "PostgreSQL's programs were not found; install postgresql or set PGBIN."
export PATH="$pgbin:$PATH"

# Folders go into the server's settings between single quotes and into shell commands.
plain_folder() {
    [[ $1 == /* ]] || die "give the folder as an absolute path: $1"
    [[ $1 =~ ^[A-Za-z0-9_./-]+$ ]] || die "the folder's path may hold letters, digits, _ . / - only: $1"
}

case $mode in
--on)
    [ ${#args[@]} -eq 1 ] || usage
    folder=${args[0]%/}
    plain_folder "$folder"
    run mkdir -p "$folder"
    # Each finished WAL file is compressed into the folder under a temporary name and renamed,
    # so a half-written copy is never taken for a whole one. A file already there is never
    # replaced; offered again (a promoted standby offers those its base backup brought), it
    # counts as archived when it holds the same WAL, and archiving stops with an error if not.
    command="if test -f $folder/%f.gz; then gunzip -c $folder/%f.gz | cmp -s - %p; else gzip -c %p > $folder/%f.gz.tmp && mv $folder/%f.gz.tmp $folder/%f.gz; fi"
    run psql "${conn[@]}" --dbname=postgres --no-psqlrc --quiet \
        --command="ALTER SYSTEM SET archive_mode = 'on'" \
        --command="ALTER SYSTEM SET archive_command = '$command'" \
        --command="ALTER SYSTEM SET archive_timeout = '1min'" \
        --command="SELECT pg_reload_conf()" >/dev/null
    mode_now=$(psql "${conn[@]}" --dbname=postgres --no-psqlrc --tuples-only --no-align \
        --command="SHOW archive_mode")
    if [ "$mode_now" != on ]; then
        echo "archive_mode takes effect when PostgreSQL restarts: restart it now"
        echo "(Debian: sudo systemctl restart postgresql), then take a base backup:"
        echo "  $0 --base-backup $folder"
    fi
    ;;
--base-backup)
    [ ${#args[@]} -eq 1 ] || usage
    folder=${args[0]%/}
    plain_folder "$folder"
    target="$folder/base-$(date +%Y-%m-%d_%H%M%S)"
    run pg_basebackup "${conn[@]}" --pgdata="$target" --format=tar --gzip \
        --wal-method=stream --checkpoint=fast
    echo "Base backup: $target"
    ;;
--recover)
    [ ${#args[@]} -eq 4 ] || usage
    backup=${args[0]%/} archive=${args[1]%/} when=${args[2]} data=${args[3]%/}
    plain_folder "$archive"
    [ -f "$backup/base.tar.gz" ] || die "$backup holds no base.tar.gz."
    [[ $when =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}[0-9:.+-]*$ ]] ||
        die "give the time as \"YYYY-MM-DD HH:MM\": $when"
    if [ -e "$data" ] && [ -n "$(ls -A "$data")" ]; then die "$data is not empty."; fi
    run mkdir -p -m 700 "$data"
    run tar -xzf "$backup/base.tar.gz" -C "$data"
    [ -f "$backup/pg_wal.tar.gz" ] && run tar -xzf "$backup/pg_wal.tar.gz" -C "$data/pg_wal"
    # A backup of a standby would otherwise follow its primary again.
    rm -f "$data/standby.signal"
    {
        echo "# archive.sh: recovery to $when"
        echo "restore_command = 'gunzip -c $archive/%f.gz > %p'"
        echo "recovery_target_time = '$when'"
        echo "recovery_target_action = 'promote'"
        if [ -n "$port" ]; then echo "port = '$port'"; fi
    } >>"$data/postgresql.auto.conf"
    run touch "$data/recovery.signal"
    echo "Start it with: pg_ctl --pgdata=$data --log=$data.log start"
    echo "It replays the archive up to $when (the server's time zone) and then accepts saves."
    ;;
*) usage ;;
esac
