#!/usr/bin/env bash
# Follows the README's "Several workstations on one PostgreSQL server" on a fresh Debian 12, as
# root, server and workstation on one machine, up to a backup and a restore from the command
# line. For a throw-away machine (see ../shared/tools/fresh-machine.sh); not for a lab's server.
set -euxo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

# The program, built from these sources (the packages scripts/setup.sh installs).
eval "$(sed -n '/^packages=(/,/)$/p' scripts/setup.sh)"
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLINLAB_WERROR=ON >/dev/null
cmake --build build --target clinlab --parallel "$(nproc)" >/dev/null
clinlab=$PWD/build/app/clinlab

# README step 1, on the server. A chroot has no systemd: pg_ctlcluster stands in for systemctl.
apt-get install -y -qq postgresql >/dev/null
pg_ctlcluster 15 main start || true
printf 'lab-password\nlab-password\n' | su postgres -c "createuser --pwprompt lab"
su postgres -c "createdb --owner lab vuro"
echo "listen_addresses = '*'" >>/etc/postgresql/15/main/postgresql.conf
echo "host vuro lab 127.0.0.1/32 scram-sha-256" >>/etc/postgresql/15/main/pg_hba.conf
pg_ctlcluster 15 main restart
su postgres -c "psql -tAc \"select rolname, rolsuper, rolcreatedb from pg_roles where rolname = 'lab'\""

# README step 2, on the workstation: the client programs, PgLogin.sys, the server name and the
# log-in type "Client" (what a click on the label writes).
apt-get install -y -qq postgresql-client >/dev/null
export CLINLAB_HOME=/root/lab
mkdir -p "$CLINLAB_HOME/config/LAB"
printf '%s\n' lab 'lab-password' >"$CLINLAB_HOME/config/LAB/PgLogin.sys"
chmod 600 "$CLINLAB_HOME/config/LAB/PgLogin.sys"
echo 127.0.0.1 >"$CLINLAB_HOME/config/LAB/DServr.sys"
echo Client >"$CLINLAB_HOME/config/LAB/logType.sys"

# The first connection gives the database its tables; the first administrator and a patient
# stand in for the login window's first-administrator form and reception.
mkdir -p /srv/labbackup
"$clinlab" --backup /srv/labbackup
export PGPASSWORD=lab-password
lab_sql() { psql -h 127.0.0.1 -U lab -d vuro -tAc "$1"; }
lab_sql "insert into usr (USRID, Name, PW) values (1, 'Admin', 'first')"
lab_sql "insert into Patient (PID, Name) values (1, 'Before the backup')"

"$clinlab" --backup /srv/labbackup
ls -l /srv/labbackup
backup=$(ls -t /srv/labbackup/LabData_Backup_*.bak | head -n 1)
lab_sql "insert into Patient (PID, Name) values (2, 'After the backup')"
"$clinlab" --restore "$backup"
echo "patients after the restore: $(lab_sql "select string_agg(Name, ', ') from Patient")"
echo "schemas: $(lab_sql "select string_agg(nspname, ', ') from pg_namespace where nspname like 'public%'")"
[ "$(lab_sql "select string_agg(Name, ', ') from Patient")" = "Before the backup" ]
echo "README PostgreSQL steps: backup and restore from the command line worked"
