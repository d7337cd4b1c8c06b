#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Printer Application against the programs it runs and against the CUPS path, side by side
# in one run:
#   - a 100-page PDF from submission to the last byte on the device, through VLQuillPrinterApp,
#     through its converter chain alone (the CUPS programs for a PDF, pdftopdf and pdftops, then
#     the filter, in one shell pipeline into the device) and through a private cupsd with the
#     model's PPD, in rounds whose order turns from round to round;
#   - a 50 MB PostScript job of 10,000 pages through VLQuillPrinterApp and through
#     `pstops | psToVLQuillPS` alone, in paired rounds (BIG_ROUNDS, default 2), the pipeline's
#     messages to /dev/null and, beside the app's time after its submission, to files as the
#     app keeps them;
#   - 20 PDF jobs submitted at once, until the last one is on the device, on both servers;
#   - the Printer Application's memory idle, at its peak under those 20 jobs, and once it is
#     idle again.
# Goals (reported as met or not, never a failure): the server within 1.15 times its chain alone
# and faster than cupsd for the PDF, within 1.5 times pstops and the filter for the big
# PostScript job, and its anonymous memory back to within 10 % (and 4 MiB) of idle afterwards.
# The device of all of them is one AppSocket listener on 127.0.0.1 (bench/appsocket_device.py)
# that notes when each job's last byte arrived. Figures are wall seconds, medians of ROUNDS
# rounds (default 5). The private cupsd runs its filters as lp: run as root.
#
#   bench/printerapp_bench.sh BUILD_DIR [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:?usage: bench/printerapp_bench.sh BUILD_DIR [ROUNDS]}"
rounds="${2:-5}"
big_rounds="${BIG_ROUNDS:-2}"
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
# The big job: 10,000 A4 pages of text, about 50 MB of DSC PostScript.
awk 'BEGIN {
    print "%!PS-Adobe-3.0"; print "%%Pages: 10000"; print "%%EndComments"
    print "%%BeginProlog"; print "/L { 40 exch moveto show } bind def"; print "%%EndProlog"
    print "%%BeginSetup"; print "/Helvetica findfont 9 scalefont setfont"; print "%%EndSetup"
    for (p = 1; p <= 10000; p++) {
        print "%%Page: " p " " p
        for (l = 0; l < 62; l++) printf "(Page %05d line %02d: the quick brown fox jumps over the lazy dog 0123456789) %d L\n", p, l, 800 - l * 12
        print "showpage"
    }
    print "%%Trailer"; print "%%EOF" }' > "$work/big.ps"
big_mb=$(awk -v b="$(stat -c %s "$work/big.ps")" 'BEGIN { printf "%.0f", b / 1048576 }')

python3 bench/appsocket_device.py "$work/device.port" "$work/device.log" &
device_pid=$!
until [ -s "$work/device.port" ]; do sleep 0.05; done
device_port="$(cat "$work/device.port")"
device="socket://127.0.0.1:$device_port"
touch "$work/device.log"

mkdir -p "$work/root/Library/Printers/VELLORA/540/Plist"
cp model/540/FilterCustomize.plist "$work/root/Library/Printers/VELLORA/540/Plist/"
export VLQUILL_SYSTEM_ROOT="$work/root"

# The Printer Application on a free port.
export VLQUILL_PRINTERAPP_STATE_DIR="$work/app-state"
export VLQUILL_PRINTERAPP_PPD="$PWD/model/540/VELLORA-540.ppd"
export VLQUILL_PRINTERAPP_FILTER="$filter"
# A port the kernel just gave out, so no other listener of the machine holds it; the server
# saying it cannot listen there (taken since) ends the run rather than leaving it waiting.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$app" server -o server-port="$port" -o log-file="$work/app.log" -o conversion-time-limit=600 &
app_pid=$!
until (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; do
    if ! kill -0 "$app_pid" 2> /dev/null || grep -q "Unable to create listener" "$work/app.log" 2> /dev/null; then
        echo "printerapp_bench: the Printer Application did not come up on port $port:" >&2
        cat "$work/app.log" >&2
        exit 1
    fi
    sleep 0.05
done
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
until lpstat -h "$sock" -r > /dev/null 2>&1; do
    kill -0 "$cupsd_pid" 2> /dev/null || { echo "printerapp_bench: cupsd did not come up" >&2; exit 1; }
    sleep 0.05
done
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

# Waits until the device has taken about bytes more than before (the Printer Application keeps
# one connection for jobs that follow each other, so bytes count, not connections; job names
# change a job's size by a few bytes), or with bytes 0 (a first job, of a size not yet known)
# until one more connection ended; prints the seconds from start to the moment the last
# connection ended.
await_device() {
    local before="$1" bytes="$2" start="$3" jobs="${4:-1}" lines="$5"
    if [ "$bytes" -eq 0 ]; then
        while [ "$(wc -l < "$work/device.log")" -le "$lines" ]; do sleep 0.01; done
    else
        while [ "$(bytes_on_device)" -lt $((before + bytes - 64 * jobs)) ]; do sleep 0.01; done
    fi
    tail -n 1 "$work/device.log" | awk -v start="$start" '{ print $1 - start }'
}
lines_on_device() { wc -l < "$work/device.log"; }

# Submits N copies of a document at once through the Printer Application; prints the seconds
# until the last byte of the last one reached the device.
app_run() {
    local n="$1" file="$2" bytes="$3" before lines start pids=()
    before=$(bytes_on_device)
    lines=$(lines_on_device)
    start=$(now)
    for i in $(seq "$n"); do
        "$app" submit -d vl540 -t "job" "$file" > /dev/null &
        pids+=($!)
    done
    wait "${pids[@]}"
    # How long the submissions took (the document sent and spooled), for the big job's line.
    awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }' > "$work/submitted"
    await_device "$before" $((n * bytes)) "$start" "$n" "$lines"
}

# The same through the private cupsd.
cups_run() {
    local n="$1" bytes="$2" before lines start
    before=$(bytes_on_device)
    lines=$(lines_on_device)
    start=$(now)
    for i in $(seq "$n"); do lp -h "$sock" -d VL540 -t "job" "$work/doc.pdf" > /dev/null; done
    await_device "$before" $((n * bytes)) "$start" "$n" "$lines"
}

# The CUPS programs of a job run by hand as the scheduler runs them (PPD, content types),
# standard input to standard output.
cups_filter() {
    local type="$1"
    shift
    PPD="$PWD/model/540/VELLORA-540.ppd" CONTENT_TYPE="$type" FINAL_CONTENT_TYPE=application/vnd.cups-postscript \
        "$@" "1" "root" "job" "1" "media=iso_a4_210x297mm"
}

# The Printer Application's converter chain for the PDF without the server: pdftopdf,
# pdftops, the filter, into the device.
chain_run() {
    local bytes="$1" before lines start
    before=$(bytes_on_device)
    lines=$(lines_on_device)
    start=$(now)
    cups_filter application/pdf /usr/lib/cups/filter/pdftopdf < "$work/doc.pdf" 2> /dev/null |
        cups_filter application/vnd.cups-pdf /usr/lib/cups/filter/pdftops 2> /dev/null |
        cups_filter application/vnd.cups-postscript "$filter" 2> /dev/null > "/dev/tcp/127.0.0.1/$device_port"
    await_device "$before" "$bytes" "$start" 1 "$lines"
}

# The big PostScript job through pstops and the filter alone, into the device; with messages
# "kept", their messages go to files as the Printer Application keeps them (pstops writes six
# DEBUG lines a page, each a write of its own), else to /dev/null.
direct_big_run() {
    local bytes="$1" messages="${2:-}" before lines start pstops_log=/dev/null filter_log=/dev/null
    if [ "$messages" = kept ]; then
        pstops_log="$work/pstops.log"
        filter_log="$work/filter.log"
    fi
    before=$(bytes_on_device)
    lines=$(lines_on_device)
    start=$(now)
    cups_filter application/postscript /usr/lib/cups/filter/pstops < "$work/big.ps" 2> "$pstops_log" |
        cups_filter application/vnd.cups-postscript "$filter" 2> "$filter_log" > "/dev/tcp/127.0.0.1/$device_port"
    await_device "$before" "$bytes" "$start" 1 "$lines"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
last_bytes() { tail -n 1 "$work/device.log" | awk '{ print $2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# "met" when value <= limit, else "not met".
goal() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "met" : "NOT met") }'; }

# The first job of each path (a warm-up, not counted) gives the size of its print data.
app_warm=$(app_run 1 "$work/doc.pdf" 0)
app_bytes=$(last_bytes)
chain_warm=$(chain_run 0)
chain_bytes=$(last_bytes)
cups_warm=$(cups_run 1 0)
cups_bytes=$(last_bytes)
sleep 1
idle=$(rss_kb)
idle_anon=$(anon_kb)

# The single PDF in rounds, the order turning.
declare -a app1 chain1 cups1 app_chain app_cups app20 cups20 after_round appbig directbig big_ratio submitbig keptbig
declare -a convert_ratio
for round in $(seq "$rounds"); do
    case $((round % 3)) in
        1) a=$(app_run 1 "$work/doc.pdf" "$app_bytes"); h=$(chain_run "$chain_bytes"); c=$(cups_run 1 "$cups_bytes") ;;
        2) h=$(chain_run "$chain_bytes"); c=$(cups_run 1 "$cups_bytes"); a=$(app_run 1 "$work/doc.pdf" "$app_bytes") ;;
        0) c=$(cups_run 1 "$cups_bytes"); a=$(app_run 1 "$work/doc.pdf" "$app_bytes"); h=$(chain_run "$chain_bytes") ;;
    esac
    app1+=("$a"); chain1+=("$h"); cups1+=("$c")
    app_chain+=("$(ratio "$a" "$h")")
    app_cups+=("$(ratio "$a" "$c")")
done

# The big PostScript job: its first run on each path gives its size.
big_app_bytes=0
big_direct_bytes=0
for round in $(seq "$big_rounds"); do
    if [ "$big_app_bytes" -eq 0 ]; then
        a=$(app_run 1 "$work/big.ps" 0); big_app_bytes=$(last_bytes)
        d=$(direct_big_run 0); big_direct_bytes=$(last_bytes)
    elif [ $((round % 2)) -eq 1 ]; then
        a=$(app_run 1 "$work/big.ps" "$big_app_bytes"); d=$(direct_big_run "$big_direct_bytes")
    else
        d=$(direct_big_run "$big_direct_bytes"); a=$(app_run 1 "$work/big.ps" "$big_app_bytes")
    fi
    k=$(direct_big_run "$big_direct_bytes" kept)
    appbig+=("$a"); directbig+=("$d"); submitbig+=("$(cat "$work/submitted")"); keptbig+=("$k")
    big_ratio+=("$(ratio "$a" "$d")")
    # The app's time once its submission returned, against the programs keeping their messages.
    convert_ratio+=("$(awk -v a="$a" -v s="$(cat "$work/submitted")" -v k="$k" 'BEGIN { printf "%.2f", (a - s) / k }')")
done

peak=0
for round in $(seq "$rounds"); do
    ( while kill -0 "$app_pid" 2> /dev/null; do anon_kb; sleep 0.1; done ) > "$work/anon.$round" &
    sampler=$!
    app20+=("$(app_run 20 "$work/doc.pdf" "$app_bytes")")
    kill "$sampler" 2> /dev/null || true
    wait "$sampler" 2> /dev/null || true
    round_peak=$(sort -n "$work/anon.$round" | tail -1)
    [ "${round_peak:-0}" -gt "$peak" ] && peak="$round_peak"
    cups20+=("$(cups_run 20 "$cups_bytes")")
    after_round+=("$(anon_kb)")
done
# Idle again: the jobs' memory given back within ten seconds.
limit=$(awk -v i="$idle_anon" 'BEGIN { l = i * 1.10; if (l < i + 4096) l = i + 4096; printf "%d", l }')
for _ in $(seq 100); do
    [ "$(anon_kb)" -le "$limit" ] && break
    sleep 0.1
done
after=$(rss_kb)
after_anon=$(anon_kb)

m_app=$(printf '%s\n' "${app1[@]}" | median)
m_chain=$(printf '%s\n' "${chain1[@]}" | median)
m_cups=$(printf '%s\n' "${cups1[@]}" | median)
r_chain=$(printf '%s\n' "${app_chain[@]}" | median)
r_cups=$(printf '%s\n' "${app_cups[@]}" | median)
m_appbig=$(printf '%s\n' "${appbig[@]}" | median)
m_directbig=$(printf '%s\n' "${directbig[@]}" | median)
r_big=$(printf '%s\n' "${big_ratio[@]}" | median)
m_app20=$(printf '%s\n' "${app20[@]}" | median)
m_cups20=$(printf '%s\n' "${cups20[@]}" | median)

printf '%s\n' "Printer Application against its chain alone and the CUPS path (seconds; medians of $rounds rounds, the big job $big_rounds)"
printf '%-40s %10s %10s %8s  %s\n' "" "the app" "other" "ratio" "goal"
printf '%-40s %10.3f %10.3f %8s  %s\n' "100-page PDF: app / converter chain" "$m_app" "$m_chain" "$r_chain" \
    "<= 1.15: $(goal "$r_chain" 1.15)"
printf '%-40s %10.3f %10.3f %8s  %s\n' "100-page PDF: app / cupsd" "$m_app" "$m_cups" "$r_cups" \
    "< 1: $(goal "$r_cups" 0.999)"
printf '%-40s %10.2f %10.2f %8s  %s\n' "${big_mb} MB PS, 10,000 pages: app / pstops|filter" "$m_appbig" "$m_directbig" \
    "$r_big" "<= 1.5: $(goal "$r_big" 1.5)"
printf '%-40s %10.2f\n' "  of it, until its submission returned" "$(printf '%s\n' "${submitbig[@]}" | median)"
printf '%-40s %10.2f %10.2f %8s\n' "  after it / pstops|filter, messages kept" \
    "$(awk -v a="$m_appbig" -v s="$(printf '%s\n' "${submitbig[@]}" | median)" 'BEGIN { print a - s }')" \
    "$(printf '%s\n' "${keptbig[@]}" | median)" "$(printf '%s\n' "${convert_ratio[@]}" | median)"
printf '%-40s %10.2f %10.2f %8s\n' "20 PDFs at once: app / cupsd" "$m_app20" "$m_cups20" "$(ratio "$m_app20" "$m_cups20")"
printf '%-40s %10.2f %10.2f\n' "first PDF (warm-up): app / chain" "$app_warm" "$chain_warm"
printf '%-40s %10s %10.2f\n' "first PDF (warm-up): cupsd" "" "$cups_warm"
printf '%s' "  rounds, app/chain/cupsd:"
for i in "${!app1[@]}"; do printf ' %.2f/%.2f/%.2f' "${app1[$i]}" "${chain1[$i]}" "${cups1[$i]}"; done
printf '\n%s' "  big job rounds, app/direct:"
for i in "${!appbig[@]}"; do printf ' %.2f/%.2f' "${appbig[$i]}" "${directbig[$i]}"; done
printf '\n'
printf '%s\n' "VLQuillPrinterApp memory (KiB): resident idle $idle, after $after; anonymous idle $idle_anon, peak under 20 jobs $peak, after $after_anon"
printf '%s\n' "  back to idle (anonymous <= $limit KiB): $(goal "$after_anon" "$limit")"
printf '%s' "  anonymous after each round of 20 (KiB):"
printf ' %s' "${after_round[@]}"
printf '\n'
