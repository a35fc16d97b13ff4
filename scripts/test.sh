#!/usr/bin/env bash
# Builds clinlab and runs every test, on SQLite and on a private PostgreSQL server started here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# A throw-away PostgreSQL cluster on a local port; PostgreSQL refuses to run as root, so root
# runs it as the postgres user.
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
pgdir=$(mktemp -d /tmp/clinlab-pg.XXXXXX)
pgport=${CLINLAB_PG_PORT:-55432}
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$pgdir"
    as_pg=(runuser -u postgres --)
fi
cupsdir=""
cupspid=""
cleanup() {
    "${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$pgdir"
    if [ -n "$cupspid" ]; then
        kill "$cupspid" 2>/dev/null || true
        wait "$cupspid" 2>/dev/null || true
    fi
    [ -n "$cupsdir" ] && rm -rf "$cupsdir"
    return 0
}
trap cleanup EXIT
"${as_pg[@]}" "$pgbin/initdb" -D "$pgdir/data" -A trust -U postgres >/dev/null
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/log" -w \
    -o "-p $pgport -k $pgdir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" start >/dev/null
"${as_pg[@]}" "$pgbin/createdb" -h 127.0.0.1 -p "$pgport" -U postgres clinlab_test
export CLINLAB_TEST_PG="host=127.0.0.1 port=$pgport user=postgres dbname=clinlab_test"
# The backup and restore tests connect as a lab does: the README's role `lab`, not a superuser,
# owning its database, set up with the README's commands (the program makes the extensions).
"${as_pg[@]}" psql -h 127.0.0.1 -p "$pgport" -U postgres -q -c "CREATE ROLE lab LOGIN PASSWORD 'lab-test'"
"${as_pg[@]}" "$pgbin/createdb" -h 127.0.0.1 -p "$pgport" -U postgres --owner lab vuro
export CLINLAB_TEST_PG_OWNER="host=127.0.0.1 port=$pgport user=lab password=lab-test dbname=vuro"

# A private CUPS server with two PDF queues for the test that sets the default printer; it never
# touches this computer's own printers. Without cupsd, lpoptions or cups-pdf that test skips.
start_cups() {
    command -v cupsd >/dev/null && command -v lpadmin >/dev/null &&
        command -v lpoptions >/dev/null && [ -e /usr/lib/cups/backend/cups-pdf ] &&
        [ -r /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd ] || return 0
    cupsdir=$(mktemp -d /tmp/clinlab-cups.XXXXXX)
    mkdir -p "$cupsdir/cache" "$cupsdir/spool/tmp" "$cupsdir/state/certs" "$cupsdir/log"
    cat >"$cupsdir/cupsd.conf" <<CONF
Listen $cupsdir/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
CONF
    cat >"$cupsdir/cups-files.conf" <<CONF
ServerRoot $cupsdir
CacheDir $cupsdir/cache
StateDir $cupsdir/state
RequestRoot $cupsdir/spool
TempDir $cupsdir/spool/tmp
AccessLog $cupsdir/log/access_log
ErrorLog $cupsdir/log/error_log
PageLog $cupsdir/log/page_log
SystemGroup root
CONF
    cupsd -f -c "$cupsdir/cupsd.conf" -s "$cupsdir/cups-files.conf" </dev/null >/dev/null 2>&1 &
    cupspid=$!
    for _ in $(seq 50); do
        [ -S "$cupsdir/cups.sock" ] && break
        sleep 0.1
    done
    local ok=1
    if [ -S "$cupsdir/cups.sock" ]; then
        for queue in ClinlabPDF1 ClinlabPDF2; do
            CUPS_SERVER="$cupsdir/cups.sock" CUPS_SERVERROOT="$cupsdir" timeout 20 lpadmin \
                -p "$queue" -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd \
                >/dev/null 2>&1 || ok=0
        done
    else
        ok=0
    fi
    if [ "$ok" -eq 1 ]; then
        export CUPS_SERVER="$cupsdir/cups.sock" CUPS_SERVERROOT="$cupsdir" CLINLAB_TEST_CUPS=1
    else
        echo "A private CUPS server could not be started; the CUPS printer test will skip."
    fi
    return 0
}
start_cups

# A second server: failover and point-in-time recovery, before ctest so its summary ends the run.
bash scripts/failover-rehearsal.sh

cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" "$@"
