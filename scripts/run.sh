#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts the system as far as it is built: the
# USB-host computer and the controller computer (machines/), each with the deliverables installed,
# joined by the cable; prints the link coming up (speed, channels) and a data channel's throughput,
# copies a folder of mixed files to the controller computer and back over the file-transfer link,
# checks every byte, time and attribute and prints the copies' throughput; then the same between
# two computer processes over TCP. Exits non-zero when anything differs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh
bash scripts/build.sh build
mkdir -p out
exec build/demo/file_copy_demo "$top/machines/demo-host.ini" "$top/machines/demo-controller.ini" 64
