#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the bundled sample document through the built filter, with the bundled PPD and
# customization file, and writes the printer data to out/sample.prn.
#   scripts/run-sample.sh BUILD_DIR
# Builds nothing: run scripts/build.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:?usage: scripts/run-sample.sh BUILD_DIR}"
filter="$build/src/filter/driver/psToVLQuillPS"
if [ ! -x "$filter" ]; then
    echo "run-sample: $filter not found; build first (scripts/build.sh $build)" >&2
    exit 1
fi

# A private system root holding the model's customization file, so nothing is installed.
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/Library/Printers/VELLORA/540/Plist" "$root/tmp"
cp model/540/FilterCustomize.plist "$root/Library/Printers/VELLORA/540/Plist/"

# The options a print dialog sends for a two-sided, collated proof print of the document.
options="com.apple.print.JobInfo.PMJobName=Sample com.apple.print.JobInfo.PMJobOwner=${USER:-user}"
options+=" JobNameType=LoginName com.apple.print.PrintSettings.PMCopies..n.=2 VLCollate=True Offset=True OutputMethod=Proof"
options+=" Duplex=DuplexNoTumble PageSize=A4 MediaType=Plain VLInputSlot=Auto"

mkdir -p out
PPD="$PWD/model/540/VELLORA-540.ppd" VLQUILL_SYSTEM_ROOT="$root" TMPDIR="$root/tmp" \
    "$filter" 1 "${USER:-user}" sample.ps 1 "$options" samples/sample.ps > out/sample.prn
echo "run-sample: printer data written to $PWD/out/sample.prn ($(wc -c < out/sample.prn) bytes)"
