#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Printer Application against the CUPS path, side by side in one run:
#   - a 100-page PDF from submission to the last byte on the device, through VLQuillPrinterApp
#     (Ghostscript's ps2write, pstops, the filter) and through a private cupsd with the model's
#     PPD (its PDF chain pdftopdf and pdftops, pstops, the filter), in paired rounds: each round
#     runs the job once on each path, the order alternating from round to round;
#   - 20 such jobs submitted at once, until the last one is on the device;
#   - the Printer Application's resident memory idle, at its peak under those 20 jobs, and
#     after them.
# The device of both is one AppSocket listener on 127.0.0.1 (bench/appsocket_device.py) that
# notes when each job's last byte arrived. Figures are wall seconds, medians of ROUNDS rounds
# (default 5). The private cupsd runs its filters as lp: run as root.
#
#   bench/printerapp_bench.sh BUILD_DIR [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:?usage: bench/printerapp_bench.sh BUILD_DIR [ROUNDS]}"
rounds="${2:-5}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
app="$build/src/printerapp/VLQuillPrinterApp"
filter="$build/src/filter/driver/psToVLQuillPS"
[ -x "$app" ] && [ -x "$filter" ] || { echo "printerapp_bench: build $build first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "printerapp_bench: run as root (the private cupsd runs filters as lp)" >&2; exit 1; }

work="$(mktemp -d)"
chmod 755 "$work"
app_pid=""
cupsd_pid=""
device_pid=""
cleanup() {
    for pid in "$device_pid" "$app_pid" "$cupsd_pid"; do
        [ -n "$pid" ] && kill "$pid" 2> /dev/null && { wait "$pid" 2> /dev/null || true; }
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The document: 100 A4 pages of text, as a PDF.
awk 'BEGIN {
    print "%!PS-Adobe-3.0"; print "%%Pages: 100"; print "%%EndComments"
    print "/Helvetica findfont 9 scalefont setfont"
    for (p = 1; p <= 100; p++) {
        print "%%Page: " p " " p
        for (l = 0; l < 70; l++) printf "40 %d moveto (Page %d line %d: the quick brown fox jumps over the lazy dog 0123456789) show\n", 800 - l * 11, p, l
        print "showpage"
    }
    print "%%EOF" }' > "$work/doc.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$work/doc.pdf" "$work/doc.ps"

python3 bench/appsocket_device.py "$work/device.port" "$work/device.log" &
device_pid=$!
until [ -s "$work/device.port" ]; do sleep 0.05; done
device="socket://127.0.0.1:$(cat "$work/device.port")"
touch "$work/device.log"

mkdir -p "$work/root/Library/Printers/VELLORA/540/Plist"
cp model/540/FilterCustomize.plist "$work/root/Library/Printers/VELLORA/540/Plist/"
export VLQUILL_SYSTEM_ROOT="$work/root"

# The Printer Application on a free port.
export VLQUILL_PRINTERAPP_STATE_DIR="$work/app-state"
export VLQUILL_PRINTERAPP_PPD="$PWD/model/540/VELLORA-540.ppd"
export VLQUILL_PRINTERAPP_FILTER="$filter"
port=$((20000 + RANDOM % 40000))
"$app" server -o server-port="$port" -o log-file="$work/app.log" -o conversion-time-limit=600 &
app_pid=$!
until (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; do sleep 0.05; done
"$app" add -d vl540 -m vellora_540 -v "$device" > /dev/null

# A private cupsd with the model's PPD; its ServerBin holds the built filter.
mkdir -p "$work/cups/"{etc,spool,tmp,cache,state,log} "$work/cups/serverbin/filter"
chmod -R 755 "$work/cups"
chmod 1777 "$work/cups/tmp"
for entry in /usr/lib/cups/*; do [ "$(basename "$entry")" = filter ] || ln -s "$entry" "$work/cups/serverbin/"; done
for entry in /usr/lib/cups/filter/*; do ln -sf "$entry" "$work/cups/serverbin/filter/"; done
rm -f "$work/cups/serverbin/filter/psToVLQuillPS"
cp "$filter" "$work/cups/serverbin/filter/psToVLQuillPS"
sock="$work/cups/cups.sock"
cat > "$work/cups/etc/cupsd.conf" << EOF
Listen $sock
Browsing No
WebInterface No
LogLevel warn
MaxJobs 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat > "$work/cups/etc/cups-files.conf" << EOF
ServerRoot $work/cups/etc
ServerBin $work/cups/serverbin
RequestRoot $work/cups/spool
TempDir $work/cups/tmp
CacheDir $work/cups/cache
StateDir $work/cups/state
ErrorLog $work/cups/log/error_log
AccessLog $work/cups/log/access_log
PageLog $work/cups/log/page_log
User lp
Group lp
SystemGroup root
FileDevice Yes
Sandboxing Relaxed
SetEnv VLQUILL_SYSTEM_ROOT $work/root
EOF
/usr/sbin/cupsd -f -c "$work/cups/etc/cupsd.conf" -s "$work/cups/etc/cups-files.conf" &
cupsd_pid=$!
until lpstat -h "$sock" -r > /dev/null 2>&1; do sleep 0.05; done
# The listener answers no SNMP, so the socket backend's supply queries before and after each
# job would wait two seconds each for nothing: the queue's PPD turns them off.
cp model/540/VELLORA-540.ppd "$work/VELLORA-540.ppd"
echo '*cupsSNMPSupplies: False' >> "$work/VELLORA-540.ppd"
lpadmin -h "$sock" -p VL540 -E -v "$device" -P "$work/VELLORA-540.ppd"

now() { date +%s.%N; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status"; }
# The anonymous part of it (heap, malloc arenas, thread stacks): the resident size also counts
# pages of the shared libraries, which come and go with what other processes map.
anon_kb() { awk '/^Anonymous:/ { print $2 }' "/proc/$app_pid/smaps_rollup"; }

bytes_on_device() { awk '{ n += $2 } END { print n + 0 }' "$work/device.log"; }

# Waits until the device has taken bytes more than before (the Printer Application keeps one
# connection for jobs that follow each other, so bytes count, not connections); prints the
# seconds from start to the moment the last connection ended.
await_device() {
    local before="$1" bytes="$2" start="$3"
    while [ "$(bytes_on_device)" -lt $((before + bytes)) ]; do sleep 0.01; done
    tail -n 1 "$work/device.log" | awk -v start="$start" '{ print $1 - start }'
}

# Submits N copies of the document at once through the Printer Application; prints the seconds
# until the last byte of the last one reached the device.
app_run() {
    local n="$1" before start pids=()
    before=$(bytes_on_device)
    start=$(now)
    for i in $(seq "$n"); do
        "$app" submit -d vl540 -t "job$i" "$work/doc.pdf" > /dev/null &
        pids+=($!)
    done
    wait "${pids[@]}"
    await_device "$before" $((n * app_bytes)) "$start"
}

# The same through the private cupsd.
cups_run() {
    local n="$1" before start
    before=$(bytes_on_device)
    start=$(now)
    for i in $(seq "$n"); do lp -h "$sock" -d VL540 -t "job$i" "$work/doc.pdf" > /dev/null; done
    await_device "$before" $((n * cups_bytes)) "$start"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The first job of each path (a warm-up, not counted) gives the size of its print data.
app_bytes=1
app_warm=$(app_run 1)
app_bytes=$(tail -n 1 "$work/device.log" | awk '{ print $2 }')
cups_bytes=1
cups_warm=$(cups_run 1)
cups_bytes=$(tail -n 1 "$work/device.log" | awk '{ print $2 }')
idle=$(rss_kb)
idle_anon=$(anon_kb)

# The single job in paired rounds, the order alternating.
declare -a app1 cups1 ratio app20 cups20 after_round
for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then
        a=$(app_run 1); c=$(cups_run 1)
    else
        c=$(cups_run 1); a=$(app_run 1)
    fi
    app1+=("$a"); cups1+=("$c")
    ratio+=("$(awk -v a="$a" -v c="$c" 'BEGIN { print a / c }')")
done

peak=0
for round in $(seq "$rounds"); do
    ( while kill -0 "$app_pid" 2> /dev/null; do rss_kb; sleep 0.1; done ) > "$work/rss.$round" &
    sampler=$!
    app20+=("$(app_run 20)")
    kill "$sampler" 2> /dev/null || true
    wait "$sampler" 2> /dev/null || true
    round_peak=$(sort -n "$work/rss.$round" | tail -1)
    [ "${round_peak:-0}" -gt "$peak" ] && peak="$round_peak"
    cups20+=("$(cups_run 20)")
    after_round+=("$(rss_kb)")
done
sleep 2
after=$(rss_kb)
after_anon=$(anon_kb)

printf '%s\n' "Printer Application against the CUPS path (median of $rounds rounds, seconds)"
printf '%-44s %14s %14s\n' "" "VLQuillPrinterApp" "cupsd"
printf '%-44s %14.3f %14.3f\n' "100-page PDF, submission to last byte" \
    "$(printf '%s\n' "${app1[@]}" | median)" "$(printf '%s\n' "${cups1[@]}" | median)"
printf '%-44s %14.3f\n' "  app / cupsd within a round, median" "$(printf '%s\n' "${ratio[@]}" | median)"
printf '%-44s' "  the rounds, app/cupsd"
for i in "${!app1[@]}"; do printf ' %.3f/%.3f' "${app1[$i]}" "${cups1[$i]}"; done
printf '\n'
printf '%-44s %14.2f %14.2f\n' "20 such jobs at once, until the last is done" \
    "$(printf '%s\n' "${app20[@]}" | median)" "$(printf '%s\n' "${cups20[@]}" | median)"
printf '%-44s %14.2f %14.2f\n' "first job (warm-up)" "$app_warm" "$cups_warm"
printf '%s\n' "VLQuillPrinterApp resident memory (KiB): idle $idle, peak under 20 jobs $peak, after $after"
printf '%s\n' "  of it anonymous (KiB): idle $idle_anon, after $after_anon"
printf '%s' "  after each round of 20 (KiB):"
printf ' %s' "${after_round[@]}"
printf '\n'
