#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Renders what a job would print: runs a document through the filter with the model's PPD and
# customization file and the job options given, takes the PostScript out of the PJL job
# (with the printer's resident VLOptions procedure set stubbed), and renders every sheet side
# with Ghostscript, one picture per side.
#
#   scripts/preview.sh [options] FILE
#     -o NAME=VALUE        a job option, as with lp -o (repeatable)
#     --output DIR         where the pictures go (default: out/preview); sheet-N.<ext>
#     --resolution DPI     default 50
#     --device DEVICE      any Ghostscript device (default png16m; e.g. pnggray, ppmraw, pdfwrite)
#     --direct             give FILE (PostScript) to the filter itself, instead of through the
#                          CUPS filters a queue runs first (cupsfilter: PDF, text, images too)
#     --printer-data FILE  keep the filter's output (the printer data, PJL included) in FILE
#     --filter PATH        the filter (default: build/src/filter/driver/psToVLQuillPS when built,
#                          else the installed one)
#     --ppd PATH           the PPD (default: model/540/VELLORA-540.ppd)
#     --customization PATH the customization file (default: model/540/FilterCustomize.plist)
#
# Nothing is sent anywhere: the filter runs with a private system root, so it finds no wake-up
# helper and wakes no printer.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    if [ "${1:-2}" -eq 0 ]; then
        awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
    else
        echo "usage: scripts/preview.sh [-o NAME=VALUE]... [--output DIR] [--resolution DPI] [--device DEVICE] [--direct] FILE" >&2
        echo "       scripts/preview.sh --help" >&2
    fi
    exit "${1:-2}"
}

filter=""
ppd="$here/model/540/VELLORA-540.ppd"
customization="$here/model/540/FilterCustomize.plist"
output="out/preview"
resolution=50
device=png16m
direct=no
printerData=""
options=()
document=""
while [ $# -gt 0 ]; do
    case "$1" in
        -o) [ $# -ge 2 ] || usage; option="$2"; shift 2 ;;
        -o*) option="${1#-o}"; shift ;;
        --output) [ $# -ge 2 ] || usage; output="$2"; shift 2; continue ;;
        --resolution) [ $# -ge 2 ] || usage; resolution="$2"; shift 2; continue ;;
        --device) [ $# -ge 2 ] || usage; device="$2"; shift 2; continue ;;
        --direct) direct=yes; shift; continue ;;
        --printer-data) [ $# -ge 2 ] || usage; printerData="$2"; shift 2; continue ;;
        --filter) [ $# -ge 2 ] || usage; filter="$2"; shift 2; continue ;;
        --ppd) [ $# -ge 2 ] || usage; ppd="$2"; shift 2; continue ;;
        --customization) [ $# -ge 2 ] || usage; customization="$2"; shift 2; continue ;;
        -h | --help) usage 0 ;;
        -*) echo "preview: unknown option $1" >&2; usage ;;
        *) [ -z "$document" ] || usage; document="$1"; shift; continue ;;
    esac
    # A job option in CUPS option-string form: the value quoted, so spaces and quotes stay in it.
    if [[ "$option" == *=* ]]; then
        value="${option#*=}"
        value="${value//\\/\\\\}"
        value="${value//\"/\\\"}"
        options+=("${option%%=*}=\"$value\"")
    else
        options+=("$option")
    fi
done
[ -n "$document" ] || usage
[[ "$resolution" =~ ^[0-9]+$ ]] || { echo "preview: --resolution takes a whole number" >&2; exit 2; }
serverbin="$(cups-config --serverbin 2> /dev/null || echo /usr/lib/cups)"
if [ -z "$filter" ]; then
    filter="$here/build/src/filter/driver/psToVLQuillPS"
    [ -x "$filter" ] || filter="$serverbin/filter/psToVLQuillPS"
fi
filter="$(realpath "$filter")"
for file in "$filter" "$ppd" "$customization" "$document"; do
    [ -e "$file" ] || { echo "preview: $file not found" >&2; exit 1; }
done
command -v gs > /dev/null || { echo "preview: Ghostscript (gs) is not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/Library/Printers/VELLORA/540/Plist" "$work/spool"
cp "$customization" "$work/root/Library/Printers/VELLORA/540/Plist/FilterCustomize.plist"

title="$(basename "$document")"
if [ "$direct" = no ] && ! command -v cupsfilter > /dev/null; then
    echo "preview: cupsfilter (package cups) is not installed; giving the document to the filter directly" >&2
    direct=yes
fi
if [ "$direct" = yes ]; then
    ok=yes
    PPD="$ppd" VLQUILL_SYSTEM_ROOT="$work/root" TMPDIR="$work/spool" \
        "$filter" 1 "${USER:-user}" "$title" 1 "${options[*]}" "$document" \
        > "$work/job.prn" 2> "$work/filter.log" || ok=no
else
    # The filters of the system's CUPS, with this filter (wrapped, to give it the private
    # system root and a spool folder: cupsfilter passes no environment of its own) in place of an installed one.
    mkdir -p "$work/serverbin/filter"
    for entry in "$serverbin"/*; do
        [ "$(basename "$entry")" = filter ] || ln -s "$entry" "$work/serverbin/"
    done
    for entry in "$serverbin"/filter/*; do
        [ "$(basename "$entry")" = psToVLQuillPS ] || ln -s "$entry" "$work/serverbin/filter/"
    done
    printf '#!/bin/sh\nVLQUILL_SYSTEM_ROOT=%q TMPDIR=%q exec %q "$@"\n' "$work/root" "$work/spool" "$filter" \
        > "$work/serverbin/filter/psToVLQuillPS"
    chmod 0755 "$work/serverbin/filter/psToVLQuillPS"
    printf 'ServerBin %s\n' "$work/serverbin" > "$work/cups-files.conf"
    cupsoptions=()
    for option in "${options[@]}"; do cupsoptions+=(-o "$option"); done
    ok=yes
    cupsfilter -e -c "$work/cups-files.conf" -p "$ppd" -m printer/foo -t "$title" -U "${USER:-user}" \
        "${cupsoptions[@]}" "$document" > "$work/job.prn" 2> "$work/filter.log" || ok=no
fi
if [ "$ok" = no ]; then
    echo "preview: the filter refused the job:" >&2
    grep -v '^DEBUG' "$work/filter.log" >&2 || true
    exit 1
fi
[ -z "$printerData" ] || cp "$work/job.prn" "$printerData"

# The PostScript lies between the end of the "@PJL ENTER LANGUAGE" line and the universal exit
# that closes the PJL job; a job without a PJL header is PostScript throughout.
size=$(stat -c %s "$work/job.prn")
start=0
end=$size
# grep stops at the first matching line itself: a reader that quits early (head) would kill
# it with SIGPIPE, which pipefail turns into the script's failure.
enter=$(LC_ALL=C grep -abo -m1 '@PJL ENTER LANGUAGE[^\r]*' "$work/job.prn" || true)
enter="${enter%%$'\n'*}"
if [ -n "$enter" ]; then
    match="${enter#*:}"
    start=$(( ${enter%%:*} + ${#match} + 1 ))
    last=$(LC_ALL=C grep -abo $'\x1b%-12345X' "$work/job.prn" | tail -n1 | cut -d: -f1 || true)
    if [ -n "$last" ] && [ "$last" -ge "$start" ]; then end=$last; fi
fi
{
    # The printer's resident procedure set, which no other interpreter has.
    echo "/VLOptions << /setVLoptions { pop } bind >> /ProcSet defineresource pop"
    # head stops reading the file at the end, and tail reads its pipe to the end, so no side
    # of the pipe is left writing to a reader that has gone.
    head -c "$end" "$work/job.prn" | tail -c +"$((start + 1))"
} > "$work/preview.ps"

case "$device" in
    png*) ext=png ;;
    ppm* | pgm* | pbm* | pnm*) ext="${device:0:3}" ;;
    jpeg*) ext=jpg ;;
    tiff*) ext=tif ;;
    pdfwrite) ext=pdf ;;
    *) ext="$device" ;;
esac
mkdir -p "$output"
rm -f "$output"/sheet-*."$ext"
pattern="$output/sheet-%d.$ext"
[ "$device" = pdfwrite ] && pattern="$output/sheet-1.pdf"
if ! gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE="$device" -r"$resolution" -dTextAlphaBits=4 \
    -dGraphicsAlphaBits=4 -sOutputFile="$pattern" "$work/preview.ps" > "$work/gs.log" 2>&1; then
    echo "preview: Ghostscript could not render the job:" >&2
    cat "$work/gs.log" >&2
    exit 1
fi
mapfile -t sheets < <(ls -1v "$output"/sheet-*."$ext" 2> /dev/null)
echo "preview: ${#sheets[@]} sheet side(s) in $output:"
printf '  %s\n' "${sheets[@]}"
