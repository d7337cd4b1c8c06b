#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails when a source file of the project (C++, CMake, shell, systemd unit or manual page)
# does not carry the project's SPDX licence line.
set -euo pipefail
cd "$(dirname "$0")/.."
tag='SPDX-License-Identifier: Apache-2.0'
mapfile -t files < <(git ls-files -co --exclude-standard \
    '*.cpp' '*.hpp' '*.h' '*.c' '*.hpp.in' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' '*.sh' \
    '.ci/run' 'systemd/*' 'man/*' | grep -v -e '^tests/fixtures/' -e '^tests/fuzz/corpus/')
missing=0
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if ! head -n 3 "$f" | grep -q "$tag"; then
        echo "check-licence: $f has no '$tag' line" >&2
        missing=1
    fi
done
[ "$missing" -eq 0 ]
echo "licence: ${#files[@]} files carry the SPDX line"
