#!/usr/bin/env bash
# Builds clinlab and starts it on its embedded SQLite database.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec build/app/clinlab "$@"
