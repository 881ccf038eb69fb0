#!/usr/bin/env bash
# Throughput and CPU of BtBridge under load: pens streaming random bytes both ways through the stand-in
# BlueZ to the TCP server, everything checked on arrival. Figures are for the whole run of each line:
# bytes moved (both directions together), wall time, BtBridge's CPU time.
#   test/relay/load_bench.sh [path/to/BtBridge]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export BTBRIDGE=${1:-${BTBRIDGE:-$here/../../build/relay/BtBridge}}
[ -x "$BTBRIDGE" ] || { echo "load_bench: no BtBridge at $BTBRIDGE (build first, or pass its path)" >&2; exit 1; }
export PYTHONDONTWRITEBYTECODE=1
echo "BtBridge: $BTBRIDGE ($(nproc) cores)"
for run in "1 268435456" "10 33554432" "50 8388608" "63 4194304"; do
  set -- $run
  /usr/bin/python3 "$here/relay_test.py" load "$1" "$2"
done
