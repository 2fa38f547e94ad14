#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts the system as far as it is built: the
# USB-host computer and the controller computer (machines/), each with the deliverables installed,
# joined by the cable; prints the link coming up (speed, channels) and a data channel's throughput,
# copies a folder of mixed files to the controller computer and back over the file-transfer link,
# checks every byte, time and attribute and prints the copies' throughput; then the same between
# two computer processes over TCP; then starts the two computers again, each running TdftUI.exe,
# whose user copies the mixed folder both ways through the program's window (a drop on it, Ctrl+V
# of files copied in Explorer, Ctrl+C of the peer's folder pasted into a local one). Both
# computers' screens are saved as PNG files into out/ at each step, and shown in the live viewer
# (tdlink-view) when an X display is present ($DISPLAY). Exits non-zero when anything differs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh
bash scripts/build.sh build
mkdir -p out
export TDLINK_SCREENSHOT_DIR=${TDLINK_SCREENSHOT_DIR:-$top/out}
if ! build/demo/file_copy_demo "$top/machines/demo-host.ini" "$top/machines/demo-controller.ini" 64; then
  echo "run.sh: the main job failed: see what it printed above (the computers' failures, results and logs)" >&2
  exit 1
fi
