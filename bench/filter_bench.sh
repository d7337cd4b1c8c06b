#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Throughput and peak memory of psToVLQuillPS against its peers, side by side in one run, with
# the print data going through a pipe as CUPS connects a filter's standard output (every
# program's output is read by `cat > /dev/null`):
#   - the streamed job against `cat file | cat` and CUPS's pstops (and, for reference, the same
#     three writing straight to /dev/null);
#   - 4-up (rows 2, columns 2) with a blank front cover against pstops number-up=4 and psnup -4;
#   - the booklet (left binding) against psutils' psbook | psnup -2;
#   - the 2x2 poster against cat moving the poster's own output (four times the document);
#   - the streamed job and 4-up with the job coming through a pipe as well, as it comes from
#     pstops in CUPS (`cat file | psToVLQuillPS | cat`), against `cat file | cat | cat` and pstops
#     and pstops number-up=4 in the same place;
#   - time against the job's size (5, 50 and 500 MB);
#   - peak memory of every pass from 5 MB to 1 GB and from 1,000 to 1,000,000 pages;
#   - 16 jobs of 50 MB at once, against 16 `cat file | cat` at once.
#
#   bench/filter_bench.sh BUILD_DIR [ROUNDS]
#
# The programs of a comparison take turns, round by round (in reverse order every other round),
# so that a slow moment of a shared machine hits all of them; each figure is the median of
# ROUNDS rounds (default 5; 3 for the 500 MB and the concurrent runs), and each ratio the median
# of the rounds' own ratios. Times are wall seconds of the whole pipeline; CPU is user + system
# seconds of the whole pipeline, the reader included. BENCH_BEFORE=PATH adds another build of
# the filter (an earlier one) to the streamed, 4-up, booklet, poster and concurrent runs, as the
# program "before" ("before-4up", "before-booklet", "before-poster"),
# so that a change is measured side by side with what it changed. BENCH_MAX_MB=500 leaves the
# 1 GB memory run out; with valgrind installed (and BENCH_INSTRUCTIONS not 0) it also counts the
# instructions of the streamed job and of pstops on the 5 MB document.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:?usage: bench/filter_bench.sh BUILD_DIR [ROUNDS]}"
rounds="${2:-5}"
max_mb="${BENCH_MAX_MB:-1024}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
filter="$build/src/filter/driver/psToVLQuillPS"
[ -x "$filter" ] || { echo "filter_bench: $filter not found; build first" >&2; exit 1; }
pstops=/usr/lib/cups/filter/pstops
[ -x "$pstops" ] || { echo "filter_bench: $pstops not found (package cups-filters / cups)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "filter_bench: /usr/bin/time not found (package time)" >&2; exit 1; }
before=() before_4up=() before_booklet=() before_poster=() before_piped=() before_4up_piped=()
if [ -n "${BENCH_BEFORE:-}" ]; then
    [ -x "$BENCH_BEFORE" ] || { echo "filter_bench: $BENCH_BEFORE not found" >&2; exit 1; }
    before=(before) before_4up=(before-4up) before_booklet=(before-booklet) before_poster=(before-poster)
    before_piped=(before-piped) before_4up_piped=(before-4up-piped)
fi
command -v psbook > /dev/null && command -v psnup > /dev/null ||
    { echo "filter_bench: psbook/psnup not found (package psutils)" >&2; exit 1; }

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

# A DSC document of N pages of one line each (about 80 bytes a page): many pages, little data.
generate_small() {
    awk -v pages="$1" 'BEGIN {
        print "%!PS-Adobe-3.0"
        print "%%Creator: filter_bench"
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
            printf "(page %7d) 72 760 S\n", p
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
nup_options="${options/PMLayoutColumns..n.=1/PMLayoutColumns..n.=2}"
nup_options="${nup_options/PMLayoutRows..n.=1/PMLayoutRows..n.=2}"
nup_options="${nup_options/FrontCoverPage=False/FrontCoverPage=True FrontCoverOption=BlankPrinter}"
pstops_nup_options="${options/number-up=1/number-up=4}"
booklet_options="${options/VLDuplex=Single/VLDuplex=BookletL}"
poster_options="${options/Combination=Off/Combination=2x2}"

export PPD="$ppd" VLQUILL_SYSTEM_ROOT="$work/root" TMPDIR="$work/tmp"

# Arithmetic on the figures measured here (awk: no bc needed).
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
# The median of the numbers given as arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Writes the print data of one program on a document to standard output.
produce() {
    local kind="$1" doc="$2"
    # The *-piped programs read the job through a pipe on purpose: cat is what writes into it.
    # shellcheck disable=SC2002
    case "$kind" in
        cat) cat "$doc" ;;
        filter) "$filter" 1 alice Quarterly 1 "$options" "$doc" ;;
        before) "$BENCH_BEFORE" 1 alice Quarterly 1 "$options" "$doc" ;;
        before-4up) "$BENCH_BEFORE" 1 alice Quarterly 1 "$nup_options" "$doc" ;;
        before-booklet) "$BENCH_BEFORE" 1 alice Quarterly 1 "$booklet_options" "$doc" ;;
        before-poster) "$BENCH_BEFORE" 1 alice Quarterly 1 "$poster_options" "$doc" ;;
        pstops) "$pstops" 1 alice Quarterly 1 "$options" "$doc" ;;
        filter-4up) "$filter" 1 alice Quarterly 1 "$nup_options" "$doc" ;;
        pstops-4up) "$pstops" 1 alice Quarterly 1 "$pstops_nup_options" "$doc" ;;
        psnup-4) psnup -q -4 -pa4 "$doc" ;;
        cat-piped) cat "$doc" | cat ;;
        filter-piped) cat "$doc" | "$filter" 1 alice Quarterly 1 "$options" ;;
        pstops-piped) cat "$doc" | "$pstops" 1 alice Quarterly 1 "$options" ;;
        before-piped) cat "$doc" | "$BENCH_BEFORE" 1 alice Quarterly 1 "$options" ;;
        filter-4up-piped) cat "$doc" | "$filter" 1 alice Quarterly 1 "$nup_options" ;;
        pstops-4up-piped) cat "$doc" | "$pstops" 1 alice Quarterly 1 "$pstops_nup_options" ;;
        before-4up-piped) cat "$doc" | "$BENCH_BEFORE" 1 alice Quarterly 1 "$nup_options" ;;
        filter-booklet) "$filter" 1 alice Quarterly 1 "$booklet_options" "$doc" ;;
        psbook-psnup) psbook -q "$doc" | psnup -q -2 -pa4 ;;
        filter-poster) "$filter" 1 alice Quarterly 1 "$poster_options" "$doc" ;;
        cat-poster) cat "$doc.poster" ;;
        *) echo "filter_bench: no program $kind" >&2; return 1 ;;
    esac
}

# Runs one program on a document with its output through a pipe (or, with sink null, straight to
# /dev/null); prints "<wall s> <CPU s>".
time_once() {
    local kind="$1" doc="$2" sink="${3:-pipe}" TIMEFORMAT='%3R %3U %3S' r u s
    if [ "$sink" = null ]; then
        { time produce "$kind" "$doc" > /dev/null 2> /dev/null; } 2> "$work/t"
    else
        { time produce "$kind" "$doc" 2> /dev/null | cat > /dev/null; } 2> "$work/t"
    fi
    read -r r u s < "$work/t"
    echo "$r $(calc "$u + $s")"
}

# Paired rounds of several programs on one document: compare GROUP DOC SINK N PROGRAM...
# Leaves the median wall and CPU seconds in wall[GROUP,PROGRAM] and cpu[GROUP,PROGRAM], and the
# wall seconds of every round in walls[GROUP,PROGRAM] (for paired ratios).
declare -A wall cpu walls
compare() {
    local group="$1" doc="$2" sink="$3" n="$4" round prog t c
    shift 4
    local progs=("$@") order
    local -A ws cs
    for ((round = 0; round < n; round++)); do
        order=("${progs[@]}")
        if ((round % 2 == 1)); then
            order=()
            for ((i = ${#progs[@]} - 1; i >= 0; i--)); do order+=("${progs[$i]}"); done
        fi
        for prog in "${order[@]}"; do
            read -r t c < <(time_once "$prog" "$doc" "$sink")
            ws[$prog]+="$t "
            cs[$prog]+="$c "
        done
    done
    for prog in "${progs[@]}"; do
        # shellcheck disable=SC2086
        wall[$group,$prog]=$(median ${ws[$prog]})
        # shellcheck disable=SC2086
        cpu[$group,$prog]=$(median ${cs[$prog]})
        walls[$group,$prog]="${ws[$prog]}"
    done
}

# The median over the rounds of wall(GROUP,A) / wall(GROUP,B).
paired_ratio() {
    local -a a b r=()
    read -r -a a <<< "${walls[$1,$2]}"
    read -r -a b <<< "${walls[$1,$3]}"
    for i in "${!a[@]}"; do r+=("$(calc "${a[$i]} / ${b[$i]}")"); done
    median "${r[@]}"
}

# One line per program of a comparison: document, program, median wall s, MB/s, median CPU s.
report() {
    local group="$1" label="$2" mb="$3" prog
    shift 3
    for prog in "$@"; do
        printf '%-11s %-26s %9.3f %9.1f %9.3f\n' "$label" "$prog" "${wall[$group,$prog]}" \
            "$(calc "$mb / ${wall[$group,$prog]}")" "${cpu[$group,$prog]}"
    done
}

# One ratio line: ratio GROUP LABEL A B TEXT TARGET: prints "TEXT: x.xx (target TARGET)".
ratio() {
    printf '%-11s %-52s %6.2fx   (target %s)\n' "$2" "$5" "$(paired_ratio "$1" "$3" "$4")" "$6"
}

# Sets doc to the document of N pages, generating it the first time.
declare -A docs
document() {
    local pages="$1"
    if [ -z "${docs[$pages]:-}" ]; then
        docs[$pages]="$work/doc-$pages.ps"
        generate "$pages" > "${docs[$pages]}"
    fi
    doc="${docs[$pages]}"
}
size_label() { printf '%.0fMB/%d' "$(calc "$(stat -c %s "$1") / 1048576")" "$2"; }
size_mb() { calc "$(stat -c %s "$1") / 1048576"; }

echo "filter_bench: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at start"
echo "filter_bench: medians of $rounds paired rounds; wall and CPU seconds of the whole pipeline"
header() { printf '\n%-11s %-26s %9s %9s %9s\n' document "$1" "wall s" "MB/s" "CPU s"; }

# --- Streamed job --------------------------------------------------------------------------
header "streamed job | cat"
for pages in 1000 10000; do
    document "$pages"
    label=$(size_label "$doc" "$pages")
    compare "stream$pages" "$doc" pipe "$rounds" cat filter pstops "${before[@]}"
    report "stream$pages" "$label" "$(size_mb "$doc")" cat filter pstops "${before[@]}"
    ratio "stream$pages" "$label" filter cat "psToVLQuillPS / cat file | cat" "<= 1.5"
    ratio "stream$pages" "$label" pstops filter "pstops / psToVLQuillPS" ">= 8"
    [ ${#before[@]} -eq 0 ] || ratio "stream$pages" "$label" before filter "before / psToVLQuillPS" "none; the change"
done
header "streamed job > /dev/null"
for pages in 1000 10000; do
    document "$pages"
    label=$(size_label "$doc" "$pages")
    compare "null$pages" "$doc" null "$rounds" cat filter pstops
    report "null$pages" "$label" "$(size_mb "$doc")" cat filter pstops
    ratio "null$pages" "$label" filter cat "psToVLQuillPS / cat" "none; for reference"
    ratio "null$pages" "$label" pstops filter "pstops / psToVLQuillPS" "none; for reference"
done

# --- The job through a pipe, as it comes from pstops ---------------------------------------
header "cat file | program | cat"
for pages in 1000 10000; do
    document "$pages"
    label=$(size_label "$doc" "$pages")
    compare "piped$pages" "$doc" pipe "$rounds" cat-piped filter-piped pstops-piped filter-4up-piped \
        pstops-4up-piped "${before_piped[@]}" "${before_4up_piped[@]}"
    report "piped$pages" "$label" "$(size_mb "$doc")" cat-piped filter-piped pstops-piped filter-4up-piped \
        pstops-4up-piped "${before_piped[@]}" "${before_4up_piped[@]}"
    ratio "piped$pages" "$label" filter-piped cat-piped "psToVLQuillPS / cat file | cat | cat" "none; for reference"
    ratio "piped$pages" "$label" pstops-piped filter-piped "pstops / psToVLQuillPS" "none; for reference"
    ratio "piped$pages" "$label" pstops-4up-piped filter-4up-piped "pstops number-up=4 / psToVLQuillPS 4-up" \
        "none; for reference"
    if [ ${#before_piped[@]} -gt 0 ]; then
        ratio "piped$pages" "$label" before-piped filter-piped "before / psToVLQuillPS" "none; the change"
        ratio "piped$pages" "$label" before-4up-piped filter-4up-piped "before / psToVLQuillPS 4-up" "none; the change"
    fi
done

# --- 4-up with a blank front cover --------------------------------------------------------
header "4-up, blank front cover | cat"
for pages in 1000 10000; do
    document "$pages"
    label=$(size_label "$doc" "$pages")
    compare "nup$pages" "$doc" pipe "$rounds" filter-4up pstops-4up psnup-4 "${before_4up[@]}"
    report "nup$pages" "$label" "$(size_mb "$doc")" filter-4up pstops-4up psnup-4 "${before_4up[@]}"
    ratio "nup$pages" "$label" pstops-4up filter-4up "pstops number-up=4 / psToVLQuillPS 4-up" ">= 4"
    ratio "nup$pages" "$label" psnup-4 filter-4up "psnup -4 / psToVLQuillPS 4-up" ">= 2"
    [ ${#before_4up[@]} -eq 0 ] || ratio "nup$pages" "$label" before-4up filter-4up "before / psToVLQuillPS 4-up" "none; the change"
done

# --- Booklet --------------------------------------------------------------------------------
header "booklet | cat"
for pages in 1000 10000; do
    document "$pages"
    label=$(size_label "$doc" "$pages")
    compare "booklet$pages" "$doc" pipe "$rounds" filter-booklet psbook-psnup "${before_booklet[@]}"
    report "booklet$pages" "$label" "$(size_mb "$doc")" filter-booklet psbook-psnup "${before_booklet[@]}"
    ratio "booklet$pages" "$label" psbook-psnup filter-booklet "psbook | psnup -2 / psToVLQuillPS booklet" ">= 3"
    [ ${#before_booklet[@]} -eq 0 ] ||
        ratio "booklet$pages" "$label" before-booklet filter-booklet "before / psToVLQuillPS booklet" "none; the change"
done

# --- 2x2 poster -----------------------------------------------------------------------------
header "2x2 poster | cat"
for pages in 1000 10000; do
    document "$pages"
    label=$(size_label "$doc" "$pages")
    produce filter-poster "$doc" > "$doc.poster" 2> /dev/null
    compare "poster$pages" "$doc" pipe "$rounds" filter-poster cat-poster "${before_poster[@]}"
    report "poster$pages" "$label" "$(size_mb "$doc.poster")" filter-poster cat-poster "${before_poster[@]}"
    ratio "poster$pages" "$label" filter-poster cat-poster "psToVLQuillPS poster / cat of its output | cat" "<= 1.5"
    [ ${#before_poster[@]} -eq 0 ] ||
        ratio "poster$pages" "$label" before-poster filter-poster "before / psToVLQuillPS poster" "none; the change"
    rm -f "$doc.poster"
done

# --- Time against size ----------------------------------------------------------------------
header "streamed job | cat, by size"
big_rounds=$((rounds < 3 ? rounds : 3))
for pages in 1000 10000 100000; do
    document "$pages"
    n=$rounds
    [ "$pages" = 100000 ] && n=$big_rounds
    compare "size$pages" "$doc" pipe "$n" cat filter
    report "size$pages" "$(size_label "$doc" "$pages")" "$(size_mb "$doc")" cat filter
done
printf 'psToVLQuillPS seconds per 100 MB (5 / 50 / 500 MB): %.3f / %.3f / %.3f   cat: %.3f / %.3f / %.3f\n' \
    "$(calc "${wall[size1000,filter]} * 100 / $(size_mb "${docs[1000]}")")" \
    "$(calc "${wall[size10000,filter]} * 100 / $(size_mb "${docs[10000]}")")" \
    "$(calc "${wall[size100000,filter]} * 100 / $(size_mb "${docs[100000]}")")" \
    "$(calc "${wall[size1000,cat]} * 100 / $(size_mb "${docs[1000]}")")" \
    "$(calc "${wall[size10000,cat]} * 100 / $(size_mb "${docs[10000]}")")" \
    "$(calc "${wall[size100000,cat]} * 100 / $(size_mb "${docs[100000]}")")"

# --- Peak memory ----------------------------------------------------------------------------
# The filter's own peak resident set (its reader, cat, not counted), one run per pass and
# document.
peak_kib() {
    /usr/bin/time -f "%M" -o "$work/mem" "$filter" 1 alice Quarterly 1 "$2" "$1" 2> /dev/null | cat > /dev/null
    tail -n 1 "$work/mem"
}
passes=(streamed 4-up booklet poster)
pass_options() {
    case "$1" in
        streamed) echo "$options" ;;
        4-up) echo "$nup_options" ;;
        booklet) echo "$booklet_options" ;;
        poster) echo "$poster_options" ;;
    esac
}
declare -A lo hi
peak_row() {
    local doc="$1" label="$2" pass m
    printf '%-16s' "$label"
    for pass in "${passes[@]}"; do
        m=$(peak_kib "$doc" "$(pass_options "$pass")")
        printf ' %10d' "$m"
        [ -z "${lo[$pass]:-}" ] || [ "$m" -lt "${lo[$pass]}" ] && lo[$pass]=$m
        [ -z "${hi[$pass]:-}" ] || [ "$m" -gt "${hi[$pass]}" ] && hi[$pass]=$m
    done
    printf '\n'
}
printf '\n%-16s' "peak KiB"
printf ' %10s' "${passes[@]}"
printf '\n'
sizes=(1000 10000 100000)
[ "$max_mb" -ge 1024 ] && sizes+=(200000)
for pages in "${sizes[@]}"; do
    document "$pages"
    peak_row "$doc" "$(size_label "$doc" "$pages")"
    # The largest documents are not needed again.
    if [ "$pages" -ge 100000 ]; then rm -f "$doc"; unset "docs[$pages]"; fi
done
for pages in 1000 1000000; do
    doc="$work/small-$pages.ps"
    generate_small "$pages" > "$doc"
    peak_row "$doc" "$(size_label "$doc" "$pages")"
    rm -f "$doc"
done
printf '%-16s' "spread"
for pass in "${passes[@]}"; do printf ' %10d' "$((hi[$pass] - lo[$pass]))"; done
printf '   (target within 1024 KiB)\n'

# --- 16 jobs at once ------------------------------------------------------------------------
# Wall seconds for 16 pipelines of one program started together on the 50 MB document.
concurrent_once() {
    local kind="$1" doc="$2" start end
    start=$EPOCHREALTIME
    for _ in $(seq 16); do
        (produce "$kind" "$doc" 2> /dev/null | cat > /dev/null) &
    done
    wait
    end=$EPOCHREALTIME
    calc "$end - $start"
}
document 10000
mb=$(size_mb "$doc")
declare -A cw
for ((round = 0; round < big_rounds; round++)); do
    for prog in cat filter "${before[@]}"; do cw[$prog]+="$(concurrent_once "$prog" "$doc") "; done
done
printf '\n16 jobs of %.0f MB at once | cat (%d processors):\n' "$mb" "$(nproc)"
for prog in cat filter "${before[@]}"; do
    # shellcheck disable=SC2086
    t=$(median ${cw[$prog]})
    printf '  %-22s %8.3f s  %6.2f GB/s together\n' "$prog" "$t" "$(calc "16 * $mb / 1024 / $t")"
done
printf '  target: psToVLQuillPS at least 4 GB/s together\n'

# --- Instructions ---------------------------------------------------------------------------
if [ "${BENCH_INSTRUCTIONS:-1}" != 0 ] && command -v valgrind > /dev/null; then
    instructions() {
        valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" > /dev/null 2> "$work/cg.log"
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg.log"
    }
    document 1000
    ours=$(instructions "$filter" 1 alice Quarterly 1 "$options" "$doc")
    theirs=$(instructions "$pstops" 1 alice Quarterly 1 "$options" "$doc")
    printf '\ninstructions on the 5 MB document (valgrind): psToVLQuillPS %d, pstops %d, pstops / psToVLQuillPS %.2fx\n' \
        "$ours" "$theirs" "$(calc "$theirs / $ours")"
fi
echo "filter_bench: load average $(cut -d' ' -f1-3 /proc/loadavg) at end"
