#!/usr/bin/env bash
# Throughput and peak memory of psToVLQuillPS against cat and CUPS's pstops, side by side on
# the same generated DSC documents (5 MB / 1,000 pages and 50 MB / 10,000 pages): the streamed
# job; the job re-imposed 4-up (rows 2, columns 2) with a blank front cover against pstops with
# number-up=4; the booklet pass against psutils' psbook | psnup -2; and the 2x2 poster pass
# against four plain passes of the filter (its output is four times larger).
#   bench/filter_bench.sh BUILD_DIR [RUNS]
# Each program runs RUNS times (default 5) per document, taking turns; the best run counts.
# With valgrind installed it also counts the instructions each executes on the 5 MB document.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:?usage: bench/filter_bench.sh BUILD_DIR [RUNS]}"
runs="${2:-5}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
filter="$build/src/filter/driver/psToVLQuillPS"
[ -x "$filter" ] || { echo "filter_bench: $filter not found; build first" >&2; exit 1; }
pstops=/usr/lib/cups/filter/pstops
[ -x "$pstops" ] || { echo "filter_bench: $pstops not found (package cups-filters / cups)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "filter_bench: /usr/bin/time not found (package time)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/Library/Printers/VELLORA/540/Plist" "$work/tmp"
cp model/540/FilterCustomize.plist "$work/root/Library/Printers/VELLORA/540/Plist/"
ppd="$PWD/model/540/VELLORA-540.ppd"

# A DSC document of N pages, about 5 KB each: 80 lines of text placed on every page.
generate() {
    awk -v pages="$1" 'BEGIN {
        print "%!PS-Adobe-3.0"
        print "%%Title: bench"
        print "%%Creator: filter_bench"
        print "%%BoundingBox: 0 0 595 842"
        print "%%Pages: " pages
        print "%%EndComments"
        print "%%BeginProlog"
        print "/S { moveto show } bind def"
        print "%%EndProlog"
        print "%%BeginSetup"
        print "/Helvetica findfont 8 scalefont setfont"
        print "%%EndSetup"
        for (p = 1; p <= pages; p++) {
            print "%%Page: " p " " p
            print "%%BeginPageSetup"
            print "%%EndPageSetup"
            print "gsave"
            for (l = 0; l < 80; l++)
                printf "(Lorem ipsum dolor sit amet, sed, page %6d line %2d) 72 %d S\n", p, l, 760 - l * 9
            print "grestore"
            print "showpage"
        }
        print "%%Trailer"
        print "%%EOF"
    }'
}

# The options a macOS print dialog sends with a plain job (about forty).
options="com.apple.print.JobInfo.PMJobName=Quarterly com.apple.print.JobInfo.PMJobOwner=alice"
options+=" com.apple.print.JobInfo.PMJobPriority..n.=50 com.apple.print.PrintSettings.PMCopies..n.=1"
options+=" com.apple.print.PrintSettings.PMCopyCollate..b.=true com.apple.print.PrintSettings.PMFirstPage..n.=1"
options+=" com.apple.print.PrintSettings.PMLastPage..n.=2147483647 com.apple.print.PrintSettings.PMLayoutColumns..n.=1"
options+=" com.apple.print.PrintSettings.PMLayoutRows..n.=1 com.apple.print.PrintSettings.PMLayoutDirection..n.=1"
options+=" com.apple.print.PrintSettings.PMLayoutNUp..b.=false com.apple.print.PrintSettings.PMBorder..b.=false"
options+=" com.apple.print.PrintSettings.PMBorderType..n.=1 com.apple.print.PrintSettings.PMDuplexing..n.=2"
options+=" com.apple.print.PrintSettings.PMPrintSelectionOnly..b.=false com.apple.print.PrintSettings.PMTotalBeginPages..n.=0"
options+=" com.apple.print.PrintSettings.PMTotalSidesImaged..n.=0"
options+=" com.apple.print.subTicket.page_format_ticket..d.com.apple.print.PageFormat.PMOrientation..n.=1"
options+=" com.apple.print.subTicket.page_format_ticket..d.com.apple.print.PageFormat.PMScaling..n.=1"
options+=" com.apple.print.PageToPaperMappingType=1 com.apple.print.DocumentTicket.PMSpoolFormat=application/pdf"
options+=" AP_ColorMatchingMode=AP_ApplicationColorMatching Duplex=DuplexNoTumble PageSize=A4 MediaType=Plain"
options+=" InputSlot=Auto VLCollate=True Offset=False OutputMethod=Normal SendEMail=False JobNameType=None"
options+=" Rotate180=False VLDuplex=Single Binding=Long Combination=Off FrontCoverPage=False BackCoverPage=False"
options+=" OHPInterleave=False WoLEnable=False number-up=1 job-originating-host-name=localhost"

# Arithmetic on the figures measured here (awk: no bc needed).
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

# Runs a command once on a document; prints "<wall s> <CPU s> <peak KiB>". CPU time (user +
# system) is the steadier figure on a busy machine.
run_once() {
    local doc="$1"
    shift
    local start end user sys m
    start=$(date +%s.%N)
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" "$doc" > /dev/null 2> /dev/null
    end=$(date +%s.%N)
    read -r user sys m < <(tail -n 1 "$work/time")
    echo "$(calc "$end - $start") $(calc "$user + $sys") $m"
}

# Instructions a command executes on a document, counted by valgrind: the same for the same
# binary and input whatever else the machine is doing.
instructions() {
    local doc="$1"
    shift
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" "$doc" > /dev/null 2> "$work/cg.log"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg.log"
}

command_of() {
    case "$1" in
        cat) echo cat ;;
        psToVLQuillPS) echo "$filter" ;;
        pstops) echo "$pstops" ;;
    esac
}

# Keeps the best wall and CPU time and the highest peak memory of a program on a document:
# record_best PAGES PROGRAM WALL CPU PEAK.
record_best() {
    local key="$1,$2"
    if [ -z "${secs[$key]:-}" ] || [ "$(calc "($3 < ${secs[$key]}) ? 1 : 0")" = "1.000000" ]; then secs[$key]=$3; fi
    if [ -z "${cpus[$key]:-}" ] || [ "$(calc "($4 < ${cpus[$key]}) ? 1 : 0")" = "1.000000" ]; then cpus[$key]=$4; fi
    if [ "$5" -gt "${mem[$key]:-0}" ]; then mem[$key]=$5; fi
}

export PPD="$ppd" VLQUILL_SYSTEM_ROOT="$work/root" TMPDIR="$work/tmp"
programs=(cat psToVLQuillPS pstops)
printf '%-10s %-14s %9s %9s %9s %10s\n' document program "wall s" "MB/s" "CPU s" "peak KiB"
declare -A secs cpus mem
for pages in 1000 10000; do
    doc="$work/doc-$pages.ps"
    generate "$pages" > "$doc"
    size=$(stat -c %s "$doc")
    mb=$(calc "$size / 1048576")
    label="$(printf '%.0fMB' "$mb")/$pages"
    # The programs take turns, run by run, so a slow moment of the machine hits all of them;
    # the best run of each counts.
    for _ in $(seq "$runs"); do
        for prog in "${programs[@]}"; do
            if [ "$prog" = cat ]; then
                read -r t c m < <(run_once "$doc" cat)
            else
                read -r t c m < <(run_once "$doc" "$(command_of "$prog")" 1 alice Quarterly 1 "$options")
            fi
            record_best "$pages" "$prog" "$t" "$c" "$m"
        done
    done
    for prog in "${programs[@]}"; do
        t=${secs[$pages,$prog]}
        printf '%-10s %-14s %9.3f %9.1f %9.3f %10d\n' "$label" "$prog" "$t" "$(calc "$mb / $t")" \
            "${cpus[$pages,$prog]}" "${mem[$pages,$prog]}"
    done
    printf '%-10s pstops / psToVLQuillPS: wall %.2fx, CPU %.2fx   psToVLQuillPS / cat wall: %.2fx\n' "$label" \
        "$(calc "${secs[$pages,pstops]} / ${secs[$pages,psToVLQuillPS]}")" \
        "$(calc "${cpus[$pages,pstops]} / ${cpus[$pages,psToVLQuillPS]}")" \
        "$(calc "${secs[$pages,psToVLQuillPS]} / ${secs[$pages,cat]}")"
done
printf 'psToVLQuillPS peak memory, 50 MB / 5 MB document: %d KiB / %d KiB\n' \
    "${mem[10000,psToVLQuillPS]}" "${mem[1000,psToVLQuillPS]}"

# The same documents re-imposed 4-up: our N-up pass (spool file, page index, second pass) with a
# blank front cover, against pstops laying out four pages a sheet itself.
nup_options="${options/PMLayoutColumns..n.=1/PMLayoutColumns..n.=2}"
nup_options="${nup_options/PMLayoutRows..n.=1/PMLayoutRows..n.=2}"
nup_options="${nup_options/FrontCoverPage=False/FrontCoverPage=True FrontCoverOption=BlankPrinter}"
pstops_options="${options/number-up=1/number-up=4}"
nup_programs=(psToVLQuillPS-4up pstops-4up)
for pages in 1000 10000; do
    doc="$work/doc-$pages.ps"
    size=$(stat -c %s "$doc")
    mb=$(calc "$size / 1048576")
    label="$(printf '%.0fMB' "$mb")/$pages"
    for _ in $(seq "$runs"); do
        for prog in "${nup_programs[@]}"; do
            if [ "$prog" = psToVLQuillPS-4up ]; then
                read -r t c m < <(run_once "$doc" "$filter" 1 alice Quarterly 1 "$nup_options")
            else
                read -r t c m < <(run_once "$doc" "$pstops" 1 alice Quarterly 1 "$pstops_options")
            fi
            record_best "$pages" "$prog" "$t" "$c" "$m"
        done
    done
    for prog in "${nup_programs[@]}"; do
        t=${secs[$pages,$prog]}
        printf '%-10s %-18s %9.3f %9.1f %9.3f %10d\n' "$label" "$prog" "$t" "$(calc "$mb / $t")" \
            "${cpus[$pages,$prog]}" "${mem[$pages,$prog]}"
    done
    printf '%-10s 4-up: pstops / psToVLQuillPS: wall %.2fx, CPU %.2fx\n' "$label" \
        "$(calc "${secs[$pages,pstops-4up]} / ${secs[$pages,psToVLQuillPS-4up]}")" \
        "$(calc "${cpus[$pages,pstops-4up]} / ${cpus[$pages,psToVLQuillPS-4up]}")"
done
printf 'psToVLQuillPS 4-up peak memory, 50 MB / 5 MB document: %d KiB / %d KiB\n' \
    "${mem[10000,psToVLQuillPS-4up]}" "${mem[1000,psToVLQuillPS-4up]}"

if command -v valgrind > /dev/null; then
    doc="$work/doc-1000.ps"
    ours=$(instructions "$doc" "$filter" 1 alice Quarterly 1 "$options")
    theirs=$(instructions "$doc" "$pstops" 1 alice Quarterly 1 "$options")
    printf 'instructions on the 5 MB document (valgrind): psToVLQuillPS %d, pstops %d, pstops / psToVLQuillPS %.2fx\n' \
        "$ours" "$theirs" "$(calc "$theirs / $ours")"
fi

# --- Booklet and poster passes -------------------------------------------------------------
# Same documents, the programs taking turns run by run, the best run counting: the booklet (left
# binding) against the psutils pipeline that makes the same sheets, and the 2x2 poster against
# four times the plain streaming time. Peak memory of both passes for the 5 MB and 50 MB jobs.
bench_booklet_poster() {
    command -v psbook > /dev/null && command -v psnup > /dev/null ||
        { echo "filter_bench: psbook/psnup not found (package psutils)" >&2; return 1; }
    local booklet_options="${options/VLDuplex=Single/VLDuplex=BookletL}"
    local poster_options="${options/Combination=Off/Combination=2x2}"
    printf '#!/bin/sh\npsbook -q "$1" | psnup -q -2 -pa4\n' > "$work/psutils-booklet"
    chmod +x "$work/psutils-booklet"
    local -A best bestcpu peak
    local kinds=(plain booklet poster psutils) pages doc kind t c m
    printf '\n%-10s %-22s %9s %9s %10s\n' document pass "wall s" "CPU s" "peak KiB"
    for pages in 1000 10000; do
        doc="$work/doc-$pages.ps"
        [ -f "$doc" ] || generate "$pages" > "$doc"
        for _ in $(seq "$runs"); do
            for kind in "${kinds[@]}"; do
                case "$kind" in
                    plain) read -r t c m < <(run_once "$doc" "$filter" 1 alice Quarterly 1 "$options") ;;
                    booklet) read -r t c m < <(run_once "$doc" "$filter" 1 alice Quarterly 1 "$booklet_options") ;;
                    poster) read -r t c m < <(run_once "$doc" "$filter" 1 alice Quarterly 1 "$poster_options") ;;
                    psutils) read -r t c m < <(run_once "$doc" "$work/psutils-booklet") ;;
                esac
                if [ -z "${best[$pages,$kind]:-}" ] || [ "$(calc "($t < ${best[$pages,$kind]}) ? 1 : 0")" = "1.000000" ]; then
                    best[$pages,$kind]=$t
                fi
                if [ -z "${bestcpu[$pages,$kind]:-}" ] || [ "$(calc "($c < ${bestcpu[$pages,$kind]}) ? 1 : 0")" = "1.000000" ]; then
                    bestcpu[$pages,$kind]=$c
                fi
                if [ "$m" -gt "${peak[$pages,$kind]:-0}" ]; then peak[$pages,$kind]=$m; fi
            done
        done
        local label
        label="$(printf '%.0fMB' "$(calc "$(stat -c %s "$doc") / 1048576")")/$pages"
        printf '%-10s %-22s %9.3f %9.3f %10d\n' "$label" "plain" "${best[$pages,plain]}" "${bestcpu[$pages,plain]}" "${peak[$pages,plain]}"
        printf '%-10s %-22s %9.3f %9.3f %10d\n' "$label" "booklet (BookletL)" "${best[$pages,booklet]}" "${bestcpu[$pages,booklet]}" "${peak[$pages,booklet]}"
        printf '%-10s %-22s %9.3f %9.3f %10d\n' "$label" "psbook | psnup -2" "${best[$pages,psutils]}" "${bestcpu[$pages,psutils]}" "${peak[$pages,psutils]}"
        printf '%-10s %-22s %9.3f %9.3f %10d\n' "$label" "poster 2x2" "${best[$pages,poster]}" "${bestcpu[$pages,poster]}" "${peak[$pages,poster]}"
        printf '%-10s psutils / booklet: wall %.2fx, CPU %.2fx (target >= 1.5)   poster / (4 x plain): wall %.2fx, CPU %.2fx (target <= 1.5)\n' \
            "$label" "$(calc "${best[$pages,psutils]} / ${best[$pages,booklet]}")" \
            "$(calc "${bestcpu[$pages,psutils]} / ${bestcpu[$pages,booklet]}")" \
            "$(calc "${best[$pages,poster]} / (4 * ${best[$pages,plain]})")" \
            "$(calc "${bestcpu[$pages,poster]} / (4 * ${bestcpu[$pages,plain]})")"
    done
    printf 'peak memory 50 MB - 5 MB: booklet %d KiB, poster %d KiB (target within 1024)\n' \
        "$(( ${peak[10000,booklet]} - ${peak[1000,booklet]} ))" "$(( ${peak[10000,poster]} - ${peak[1000,poster]} ))"
}
bench_booklet_poster
