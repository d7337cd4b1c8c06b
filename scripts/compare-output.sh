#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs two builds of the filter over the same broad set of jobs and reports every job whose
# printer data, log lines or exit status differ:
#   scripts/compare-output.sh OLD_FILTER NEW_FILTER [--quick] [--pipe]
# The jobs: every input document of the golden fixtures and the bundled sample under a table of
# option sets (plain, N-up with frames and covers, booklet, poster, interleave, secure print,
# rotation), each on the current and on an older system; and every seed of the streaming-pass and
# pass fuzz corpora under two option sets. --quick keeps the first 40 fuzz seeds of each corpus;
# --pipe sends the printer data through a pipe, as CUPS does, instead of into a file.
# Exits 0 when every job matched, 1 when any differed.
set -euo pipefail
cd "$(dirname "$0")/.."

old="${1:?usage: scripts/compare-output.sh OLD_FILTER NEW_FILTER [--quick]}"
new="${2:?usage: scripts/compare-output.sh OLD_FILTER NEW_FILTER [--quick]}"
seeds=100000
pipe=0
for flag in "${@:3}"; do
    case "$flag" in
        --quick) seeds=40 ;;
        --pipe) pipe=1 ;;
        *) echo "compare-output: unknown flag $flag" >&2; exit 2 ;;
    esac
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Two system roots with the model's customization file: one without a SystemVersion.plist (the
# current system), one reporting 10.4.11.
for system in newer older; do
    mkdir -p "$work/$system/Library/Printers/VELLORA/540/Plist" "$work/$system/tmp"
    cp model/540/FilterCustomize.plist "$work/$system/Library/Printers/VELLORA/540/Plist/"
done
mkdir -p "$work/older/System/Library/CoreServices"
cp tests/fixtures/stream/SystemVersion-10.4.11.plist "$work/older/System/Library/CoreServices/SystemVersion.plist"

rows="com.apple.print.PrintSettings.PMLayoutRows..n."
columns="com.apple.print.PrintSettings.PMLayoutColumns..n."
border="com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n."
direction="com.apple.print.PrintSettings.PMLayoutDirection..n."
ticket="com.apple.print.JobInfo.PMJobName=Report com.apple.print.JobInfo.PMJobOwner=tester VLCollate=True"
option_sets=(
    ""
    "$ticket Duplex=DuplexTumble com.apple.print.PrintSettings.PMCopies..n.=3"
    "$rows=2 $columns=2 $border=1 $direction=5"
    "$rows=2 $columns=3 $direction=6 orientation-requested=4"
    "$rows=1 $columns=2 FrontCoverPage=True FrontCoverOption=PrintedDouble FrontCoverTray=Tray4 BackCoverPage=True BackCoverOption=BlankPrinter VLDuplex=Duplex Binding=LongEdge"
    "$rows=2 $columns=2 com.apple.print.PrintSettings.PMTotalBeginPages..n.=9 BackCoverPage=True BackCoverOption=PrintedSingle BackCoverTray=Tray3 OHPInterleave=True OHPInterOption=PrintedSingle OHPOpTray=Manual"
    "$rows=1 $columns=3 $border=3 OHPInterleave=True OHPInterOption=BlankPrinter FrontCoverPage=True FrontCoverOption=BlankPrinter"
    "VLDuplex=BookletL FrontCoverPage=True FrontCoverOption=PrintedSingle FrontCoverTray=Tray2 BackCoverPage=True BackCoverOption=BlankPrinter BackCoverTray=Tray3"
    "VLDuplex=BookletD Rotate180=True $border=3 MediaType=Plain"
    "VLDuplex=BookletR FrontCoverPage=True FrontCoverOption=PrintedDouble BackCoverPage=True BackCoverOption=PrintedDouble"
    "Combination=2x2 OHPInterleave=True OHPInterOption=PrintedSingle OHPOpTray=Tray4"
    "Combination=1x2 Rotate180=True orientation-requested=4"
    "Combination=3x3 VLBorderLine=True FrontCoverPage=True FrontCoverOption=PrintedSingle BackCoverPage=True BackCoverOption=PrintedSingle"
    "Combination=4x4 VLInputSlot=Tray2 MediaType=Plain"
    "OutputMethod=SecurePrint VLSecurePIN=4711 VLEMailAddress=a@example.invalid $ticket"
    "Rotate180=True FrontCoverPage=True FrontCoverOption=BlankPrinter VLDuplex=Duplex Binding=ShortEdge orientation-requested=5"
    "Rotate180=True $rows=0 $columns=2 com.apple.print.PrintSettings.PMLayoutNUp..b.=true"
    "media=Custom.0x0 $rows=2 $columns=2 FrontCoverPage=True FrontCoverOption=BlankPrinter"
    "landscape=true $rows=1 $columns=2 FrontCoverPage=True FrontCoverOption=BlankPrinter"
    "VLDuplex=BookletL orientation-requested=5 Rotate180=True"
)
fuzz_option_sets=("" "$rows=2 $columns=2 FrontCoverPage=True FrontCoverOption=PrintedSingle OHPInterleave=True OHPInterOption=BlankPrinter")

documents=(samples/sample.ps tests/fixtures/*/input/*.ps)

cases=0
differed=0

# Runs one filter on one job; printer data, log lines and exit status go to files under prefix.
run_one() {
    local filter="$1" prefix="$2" system="$3" options="$4" document="$5"
    local status=0
    if [ "$pipe" = 1 ]; then
        PPD="$PWD/model/540/VELLORA-540.ppd" VLQUILL_SYSTEM_ROOT="$work/$system" TMPDIR="$work/$system/tmp" \
            "$filter" 7 tester "job title" 1 "$options" "$document" 2> "$prefix.err" | cat > "$prefix.out" ||
            status=$?
    else
        PPD="$PWD/model/540/VELLORA-540.ppd" VLQUILL_SYSTEM_ROOT="$work/$system" TMPDIR="$work/$system/tmp" \
            "$filter" 7 tester "job title" 1 "$options" "$document" > "$prefix.out" 2> "$prefix.err" || status=$?
    fi
    echo "$status" > "$prefix.status"
}

# Runs both filters on one job and counts it; prints the job when any of the three differ.
compare_job() {
    local system="$1" options="$2" document="$3"
    cases=$((cases + 1))
    run_one "$old" "$work/old" "$system" "$options" "$document"
    run_one "$new" "$work/new" "$system" "$options" "$document"
    local part
    for part in out err status; do
        if ! cmp -s "$work/old.$part" "$work/new.$part"; then
            differed=$((differed + 1))
            echo "DIFFERS ($part): system=$system document=$document options='$options'"
            return
        fi
    done
}

for system in newer older; do
    for document in "${documents[@]}"; do
        for options in "${option_sets[@]}"; do
            compare_job "$system" "$options" "$document"
        done
    done
done

for corpus in fuzz_streaming_pass impose_passes nup_pass page_index; do
    [ -d "tests/fuzz/corpus/$corpus" ] || continue
    find "tests/fuzz/corpus/$corpus" -type f | sort | head -n "$seeds" > "$work/seeds"
    while read -r seed; do
        for options in "${fuzz_option_sets[@]}"; do
            compare_job newer "$options" "$seed"
        done
    done < "$work/seeds"
done

echo "compare-output: $cases jobs, $differed differed"
[ "$differed" -eq 0 ]
