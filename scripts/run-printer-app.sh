#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts the Printer Application from a build tree in the background, on a fresh state folder,
# with one printer "vl540" whose device is a folder of files under out/printer-app/prints, on a
# free port of the local host; submits the bundled sample and prints the printer's URI as the
# last line. "scripts/run-printer-app.sh stop" stops it again.
#
#   scripts/run-printer-app.sh [BUILD-DIR]     (default: build)
#   scripts/run-printer-app.sh stop
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD/out/printer-app"

# The environment of the server and of its subcommands: the state folder, the model's files from
# the source tree, the filter from the build tree.
environment() {
    export VLQUILL_PRINTERAPP_STATE_DIR="$top/state"
    export VLQUILL_PRINTERAPP_PPD="$PWD/model/540/VELLORA-540.ppd"
    export VLQUILL_PRINTERAPP_FILTER="$1/src/filter/driver/psToVLQuillPS"
    export VLQUILL_SYSTEM_ROOT="$top/root"
}

# Whether the server process is still there: a server that ended but waits for its parent (the
# shell that started it is gone) to reap it no longer counts.
running() {
    local state
    state="$(ps -o stat= -p "$1" 2> /dev/null)" || return 1
    [ "${state#Z}" = "$state" ]
}
# Waits up to five seconds for the server to end.
await_end() { for _ in $(seq 50); do running "$1" || return 0; sleep 0.1; done; ! running "$1"; }

if [ "${1:-}" = "stop" ]; then
    [ -f "$top/server.pid" ] || { echo "run-printer-app: not running" >&2; exit 0; }
    pid="$(cat "$top/server.pid")"
    # The shutdown subcommand, through the server's control socket; SIGTERM (the same clean stop)
    # when the subcommand cannot be run or does not reach the server.
    build="$(cat "$top/build-dir" 2> /dev/null || true)"
    if running "$pid" && [ -x "$build/src/printerapp/VLQuillPrinterApp" ]; then
        environment "$build"
        "$build/src/printerapp/VLQuillPrinterApp" shutdown > /dev/null 2>&1 || true
    fi
    await_end "$pid" || { kill "$pid" 2> /dev/null || true; await_end "$pid"; } ||
        { echo "run-printer-app: the server ($pid) does not end" >&2; exit 1; }
    rm -f "$top/server.pid"
    echo "run-printer-app: stopped"
    exit 0
fi

build="$(cd "${1:-build}" && pwd)"
app="$build/src/printerapp/VLQuillPrinterApp"
[ -x "$app" ] || { echo "run-printer-app: $app not built (bash scripts/build.sh ${1:-build})" >&2; exit 1; }
if [ -f "$top/server.pid" ] && kill -0 "$(cat "$top/server.pid")" 2> /dev/null; then
    echo "run-printer-app: already running; scripts/run-printer-app.sh stop first" >&2
    exit 1
fi

rm -rf "$top"
mkdir -p "$top/prints" "$top/root/Library/Printers/VELLORA/540/Plist"
cp model/540/FilterCustomize.plist "$top/root/Library/Printers/VELLORA/540/Plist/"
echo "$build" > "$top/build-dir"
environment "$build"

# A port of the local host that nothing listens on.
port=""
for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 40000))
    if ! ss -Htln "sport = :$candidate" | grep -q .; then port="$candidate"; break; fi
done
[ -n "$port" ] || { echo "run-printer-app: no free port found" >&2; exit 1; }

nohup "$app" server -o server-port="$port" -o log-file="$top/server.log" > "$top/server.out" 2>&1 &
echo $! > "$top/server.pid"
# Waits on the TCP port: a subcommand sent before the server listens would find no server.
for _ in $(seq 100); do
    (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null && break
    kill -0 "$(cat "$top/server.pid")" 2> /dev/null || { cat "$top/server.out" >&2; exit 1; }
    sleep 0.1
done
"$app" add -d vl540 -m vellora_540 -v "file://$top/prints" > /dev/null
"$app" submit -d vl540 samples/sample.ps > /dev/null
for _ in $(seq 300); do
    "$app" jobs -d vl540 2> /dev/null | grep -Eq "pending|held|processing" || break
    sleep 0.1
done
echo "run-printer-app: the sample printed to $top/prints/sample.ps.prn"
echo "run-printer-app: web interface http://localhost:$port/ ; stop with scripts/run-printer-app.sh stop"
echo "ipp://localhost:$port/ipp/print/vl540"
