#!/usr/bin/env bash
# Times in the sqlite3 shell the statements the laboratory window runs, on a private copy of the
# 300,000-invoice database, for a ratio against bench_lab. Each group runs N times in one shell
# session; an empty session of N trivial statements is subtracted. Prints the median of 5 runs
# per execution of the group, in milliseconds.
set -euo pipefail
command -v sqlite3 >/dev/null || { echo "needs the sqlite3 package (apt-get install sqlite3)"; exit 1; }
source_db=${CLINLAB_BENCH_DB:-/work/benchdata/lab300k.db}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_db" "$work/lab.db"
db="$work/lab.db"
# The index a login's upgrade gives an older file (see Schema::indexStatements).
sqlite3 "$db" "CREATE INDEX IF NOT EXISTS IX_LabTest_Line ON LabTest (Invno, Code, HSNO, DSNO)"
N=${N:-200}

read -r inv code hsno dsno < <(sqlite3 -separator ' ' "$db" \
    "SELECT Invno, Code, HSNO, DSNO FROM LabTest WHERE Invno=(SELECT max(InvNo) FROM Lab WHERE EDT=0) LIMIT 1")

prelude="PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL; PRAGMA busy_timeout=15000;"
lists="SELECT Valu1 FROM Info WHERE NBR=14;
SELECT max(InvNo) FROM Lab;
SELECT InvNo, PID, Name FROM QLabMainH WHERE InvNo>0 AND EDT=0 ORDER BY InvNo LIMIT 200;
SELECT InvNo, PID, Name FROM QLabMainH WHERE InvNo>0 AND EDT<>0 ORDER BY InvNo LIMIT 200;"
save="BEGIN IMMEDIATE;
UPDATE LabTest SET Result='7' WHERE Invno=$inv AND Code='$code' AND HSNO=$hsno AND DSNO=$dsno AND EXISTS (SELECT 1 FROM Lab WHERE Lab.InvNo=$inv AND (Lab.CNCL IS NULL OR Lab.CNCL=0));
UPDATE Lab SET Result=1 WHERE InvNo=$inv;
COMMIT;"
open="BEGIN IMMEDIATE;
DELETE FROM Lab WHERE (EDT=0 OR EDT IS NULL) AND NOT EXISTS (SELECT 1 FROM LabTest WHERE LabTest.Invno=Lab.InvNo);
COMMIT;
SELECT coalesce(max(InvNo), 0) FROM Lab;
SELECT Lab.InvNo, Lab.PID, Patient.Name, Patient.Contact, Doctor.DName, Lab.Dat, Lab.DelDat, Lab.CNCL, Lab.EDT, Lab.Note FROM Lab LEFT JOIN Patient ON Patient.PID=Lab.PID LEFT JOIN Doctor ON Doctor.DID=Lab.Did WHERE Lab.InvNo=$inv;
SELECT Invno, Code, Name, RType, Specimen FROM QTestInvGroup WHERE Invno=$inv GROUP BY InvNo, Code, Name, RType, Specimen ORDER BY Code;
SELECT InvNo, Code, TName, HSNO, Heading, DSNO, Des, Unit, Result FROM QLabTestWOR WHERE Invno=$inv AND Code='$code' ORDER BY Code, HSNO, DSNO, Result DESC;
SELECT InvNo, Code, TName, HSNO, Heading, DSNO, Des, Unit, Result FROM QLabTestWOR WHERE Invno=$inv AND Code='$code' AND HSNO=$hsno AND DSNO=$dsno ORDER BY Code, HSNO, DSNO, Result DESC;
$lists"

run() {  # $1 = statements; prints seconds for N executions
    local file="$work/script.sql"
    { echo "$prelude"; for ((i = 0; i < N; i++)); do echo "$1"; done; } >"$file"
    local start end
    start=$(date +%s%N)
    sqlite3 "$db" <"$file" >/dev/null
    end=$(date +%s%N)
    echo $(( end - start ))
}

median_ms() {  # $1 = statements
    local times=()
    for r in 1 2 3 4 5; do
        local t base
        t=$(run "$1")
        base=$(run "SELECT 1;")
        times+=($(( t - base )))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | awk -v n="$N" '{ printf "%.3f", $1 / n / 1e6 }'
}

echo "invoice $inv line $code/$hsno/$dsno, $N executions per run"
echo "refresh both worklists (first screen): $(median_ms "$lists") ms"
echo "save one result:                       $(median_ms "$save") ms"
echo "open the window (statements):          $(N=50 median_ms "$open") ms"
