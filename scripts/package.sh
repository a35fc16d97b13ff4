#!/usr/bin/env bash
# Builds the Debian package clinlab_<version>_<arch>.deb into build/: the two programs, the
# desktop entry and its icon; dependencies from the binaries plus what they load at run time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd build
rm -f clinlab_*.deb
cpack -G DEB
ls -1 "$PWD"/clinlab_*.deb
