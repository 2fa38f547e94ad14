#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts the system as far as it is built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh
bash scripts/build.sh build >/dev/null
exec build/platform/machine/tdcomputer --install build/deliverables.manifest "$top/machines/demo-host.ini"
