#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures the service side by side with its peers, in one run:
#   - an SNMP GET of sysDescr.0 through the service (request to reply) against net-snmp's own
#     snmpget command's whole run, on the same local snmpd;
#   - the request rate of a trivial request (a file probe) over 1 and over 32 connections;
#   - a soak: SOAK_SECONDS (60) of SNMP GETs with cancel files, probes, URL writes and cancel
#     writes on 8 connections, with the service's request rate, resident memory, descriptors and
#     threads at its start and end, and the cancel files left behind.
# Usage: bench/service_bench.sh [BUILD_DIR]   (default build/; builds nothing itself)
# SNMP_REQUESTS, SNMPGET_RUNS, PROBE_REQUESTS, SOAK_SECONDS tune the repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
service="$build/src/service/protocol/MacQuillXPCService"
bench="$build/src/service/protocol/service_bench"
for program in "$service" "$bench"; do
    [ -x "$program" ] || { echo "missing $program: build first (scripts/build.sh $build)" >&2; exit 1; }
done
for program in snmpd snmpget; do
    command -v "$program" >/dev/null || [ -x "/usr/sbin/$program" ] || { echo "needs $program" >&2; exit 1; }
done
snmpd=$(command -v snmpd || echo /usr/sbin/snmpd)
snmp_requests="${SNMP_REQUESTS:-2000}"
snmpget_runs="${SNMPGET_RUNS:-300}"
probe_requests="${PROBE_REQUESTS:-200000}"
soak_seconds="${SOAK_SECONDS:-60}"

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

port=$("$bench" freeport)
agent="udp:127.0.0.1:$port"
cat >"$work/snmpd.conf" <<CONF
rocommunity public 127.0.0.1
sysDescr VLQuill benchmark agent
CONF
SNMP_PERSISTENT_DIR="$work" "$snmpd" -f -C -c "$work/snmpd.conf" -Lf "$work/snmpd.log" -p "$work/snmpd.pid" \
    -I -smux "$agent" &
pids+=($!)
for _ in $(seq 100); do
    snmpget -v2c -cpublic -t 0.2 -r 0 "$agent" .1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 && break
    sleep 0.1
done
snmpget -v2c -cpublic "$agent" .1.3.6.1.2.1.1.1.0 >/dev/null || { echo "snmpd did not start" >&2; exit 1; }

socket="$work/MacQuillXPCService.sock"
"$service" --listen "$socket" 2>"$work/service.log" &
service_pid=$!
pids+=($service_pid)
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done

echo "== SNMP GET .1.3.6.1.2.1.1.1.0, local snmpd ($(nproc) cores)"
"$bench" snmp "$socket" "$agent" 50 >/dev/null  # warm-up
service_line=$("$bench" snmp "$socket" "$agent" "$snmp_requests")
service_us=$(sed -n 's/.*mean_us=\([0-9.]*\).*/\1/p' <<<"$service_line")
echo "service request-to-reply: $service_line"
if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 10 --runs "$snmpget_runs" --export-csv "$work/snmpget.csv" \
        "snmpget -v2c -cpublic $agent .1.3.6.1.2.1.1.1.0" >/dev/null 2>&1
    snmpget_us=$(awk -F, 'NR == 2 { printf "%.1f", $2 * 1e6 }' "$work/snmpget.csv")
    how="hyperfine, $snmpget_runs runs"
else
    start=$(date +%s%N)
    for _ in $(seq "$snmpget_runs"); do snmpget -v2c -cpublic "$agent" .1.3.6.1.2.1.1.1.0 >/dev/null; done
    snmpget_us=$(awk -v ns=$(($(date +%s%N) - start)) -v n="$snmpget_runs" 'BEGIN { printf "%.1f", ns / n / 1000 }')
    how="shell loop, $snmpget_runs runs"
fi
echo "snmpget whole run ($how): mean_us=$snmpget_us"
awk -v s="$service_us" -v g="$snmpget_us" \
    'BEGIN { printf "ratio snmpget/service = %.1fx (target: >= 1.0, service no slower)\n", g / s }'

echo "== file probe request rate"
one=$("$bench" probe "$socket" 1 "$probe_requests")
many=$("$bench" probe "$socket" 32 $((probe_requests / 32)))
echo "1 connection:   $one"
echo "32 connections: $many"
rate1=$(sed -n 's/.*rate_per_s=\([0-9]*\).*/\1/p' <<<"$one")
rate32=$(sed -n 's/.*rate_per_s=\([0-9]*\).*/\1/p' <<<"$many")
awk -v a="$rate1" -v b="$rate32" \
    'BEGIN { printf "ratio 32/1 connections = %.1fx; 32-connection rate %d/s (target: >= 20000/s)\n", b / a, b }'

# Resident memory (kB), descriptors and threads of the service, as "rss_kb=N fds=N threads=N".
figures() {
    local rss threads fds
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$service_pid/status")
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$service_pid/status")
    fds=$(find "/proc/$service_pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
    echo "rss_kb=$rss fds=$fds threads=$threads"
}

echo "== soak: ${soak_seconds} s, 8 connections, SNMP GET with cancel file + probe + URL write + cancel write"
mkdir -p "$work/soak"
"$bench" soak "$socket" "$agent" 8 5 "$work/soak" >/dev/null  # warm-up: the service's one-time set-up
start_figures=$(figures)
"$bench" soak "$socket" "$agent" 8 "$soak_seconds" "$work/soak" >"$work/soak.out" &
soak_pid=$!
sleep $((soak_seconds / 2))
middle_figures=$(figures)
wait "$soak_pid" || echo "soak reported failures" >&2
end_figures=$(figures)
echo "soak: $(cat "$work/soak.out")"
echo "service at start:  $start_figures"
echo "service half-way:  $middle_figures (8 connections open)"
echo "service at end:    $end_figures"
left=$(find "$work/soak" -name 'cancel-*' | wc -l)
echo "cancel files left: $left (target: 0); descriptors and threads flat, memory flat"
