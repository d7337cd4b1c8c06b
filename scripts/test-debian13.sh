#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the project's set-up and tests inside a Debian 13 (trixie) root, on a copy of this tree,
# then installs the Debian package built there and prints the bundled sample through that root's
# own cupsd. Needs root, debootstrap and util-linux (unshare, flock); reaches Debian's archive.
#
#   scripts/test-debian13.sh           the README's test command (install-deps.sh && test.sh),
#                                      the sample run, then the package and the print
#   scripts/test-debian13.sh --short   install-deps.sh, the plain build and its tests, then
#                                      the package and the print (no sanitizer builds, no clang-tidy)
#
# VLQUILL_DEBIAN13_CTEST_EXCLUDE is a ctest -E pattern of tests not to run (in every build of the
# run), said in the output.
#
# The root is made once by debootstrap and kept, with the packages install-deps.sh installed,
# in VLQUILL_DEBIAN13_DIR (default: out/debian13 of this tree, which git ignores); each run
# brings its packages up to date, then works in an overlay of it that is thrown away at the end,
# so no run sees what an earlier one built, installed or printed. VLQUILL_DEBIAN13_MIRROR names
# another Debian mirror for debootstrap. Everything inside runs in private mount and PID
# namespaces (its mounts and processes end with it); the tests and the print run in a network
# namespace of their own that has only the loopback interface, so they can neither clash with
# ports of this machine nor reach anything outside.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
suite=trixie
chroot_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

die() {
    echo "test-debian13: $*" >&2
    exit 1
}
step() { echo "test-debian13: [$(date -u +%H:%M:%S), ${SECONDS}s] $*"; }

# ---- Inside the private namespaces (the script calls itself through unshare) -----------------

# Mounts what programs of the root expect of a booted system: /proc of this PID namespace,
# /sys, the machine's /dev, and /run as a tmpfs (cupsd's socket, ip netns' folder).
mount_system() {
    local root="$1"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount --make-rslave "$root/dev"
    mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs "$root/run"
    # Name resolution for apt, as the machine has it.
    if [ -e /etc/resolv.conf ]; then cp -L /etc/resolv.conf "$root/etc/resolv.conf"; fi
}

# Runs a command in the root as a login shell of root would, without this machine's environment.
in_root() {
    local root="$1"
    shift
    chroot "$root" /usr/bin/env -i HOME=/root PATH="$chroot_path" LANG=C.UTF-8 TERM=dumb "$@"
}

inside_refresh() {
    local root="$1"
    mount_system "$root"
    install -m 0755 "$repo/scripts/install-deps.sh" "$root/root/install-deps.sh"
    in_root "$root" bash /root/install-deps.sh
    rm -f "$root/root/install-deps.sh"
    in_root "$root" apt-get clean
}

inside_run() {
    local dir="$1" mode="$2" exclude="$3"
    local merged="$dir/run/merged"
    mount -t overlay overlay -o "lowerdir=$dir/root,upperdir=$dir/run/upper,workdir=$dir/run/work" "$merged"
    mount_system "$merged"

    # The tree as git would hand it out: tracked and new files, none that git ignores (no build
    # trees), in a repository of its own so that the format check can list the sources.
    step "copying the tree to /src/vlquill"
    mkdir -p "$merged/src/vlquill"
    git -C "$repo" ls-files -z -co --exclude-standard |
        while IFS= read -r -d '' file; do
            if [ -e "$repo/$file" ] || [ -L "$repo/$file" ]; then printf '%s\0' "$file"; fi
        done |
        tar -C "$repo" --null -T - -cf - | tar -C "$merged/src/vlquill" -xf -
    in_root "$merged" git -C /src/vlquill init -q
    in_root "$merged" git -C /src/vlquill add -A

    # install-deps.sh needs Debian's archive; everything after it runs without a network.
    step "scripts/install-deps.sh"
    in_root "$merged" bash -c 'cd /src/vlquill && bash scripts/install-deps.sh'
    local tests
    # The pattern reaches ctest as the inner shell's argument, never as part of its command.
    if [ -n "$exclude" ]; then
        step "NOT RUN (VLQUILL_DEBIAN13_CTEST_EXCLUDE): tests matching '$exclude'"
    fi
    if [ "$mode" = full ]; then
        tests='VLQUILL_CTEST_EXCLUDE="$1" bash scripts/test.sh && bash scripts/run-sample.sh build'
    else
        tests='bash scripts/build.sh build &&
               ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" --timeout 600'
        if [ -n "$exclude" ]; then tests+=' -E "$1"'; fi
    fi
    step "tests: ${tests//$'\n'/ }"
    in_root "$merged" unshare --net -- bash -c \
        "set -euo pipefail; ip link set lo up; cd /src/vlquill; export VLQUILL_REQUIRE_ALL=1; $tests" \
        bash "$exclude"
    step "tests passed"

    step "the Debian package: cpack, apt-get install, lintian"
    in_root "$merged" bash -c 'set -euo pipefail
        cd /src/vlquill
        rm -rf out/package && mkdir -p out/package
        cpack -G DEB --config build/CPackConfig.cmake -B out/package > out/package/cpack.log ||
            { cat out/package/cpack.log; exit 1; }
        debs=(out/package/vlquill_*.deb)
        [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single package in out/package" >&2; exit 1; }
        dpkg-deb -f "${debs[0]}" Package Version Depends
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "./${debs[0]}"
        lintian --fail-on error,warning "${debs[0]}"
        echo "lintian: no errors, no warnings"'

    step "the sample through the root's cupsd"
    in_root "$merged" unshare --net -- bash -c 'set -euo pipefail
        ip link set lo up
        # The queue prints into a file: the file backend needs FileDevice.
        echo "FileDevice Yes" >> /etc/cups/cups-files.conf
        install -d -m 0777 /var/tmp/vlquill-print
        mkdir -p /run/cups
        /usr/sbin/cupsd
        for _ in $(seq 600); do
            if [ "$(lpstat -r 2>/dev/null)" = "scheduler is running" ]; then break; fi
            sleep 0.1
        done
        [ "$(lpstat -r)" = "scheduler is running" ] || { cat /var/log/cups/error_log; exit 1; }
        lpinfo -m | grep -F "VELLORA/VELLORA-540.ppd"
        lpadmin -p VL540 -E -v file:///var/tmp/vlquill-print/sample.prn -m VELLORA/VELLORA-540.ppd
        cupsctl LogLevel=debug
        job="$(lp -d VL540 -t Sample -o Duplex=DuplexNoTumble -o PageSize=A4 /src/vlquill/samples/sample.ps)"
        echo "$job"
        id="${job#request id is }"
        id="${id%% *}"
        state=""
        for _ in $(seq 1200); do
            state="$(lpstat -W completed -o VL540 | grep -F "$id" || true)"
            if [ -n "$state" ] || lpstat -p VL540 | grep -q disabled; then break; fi
            sleep 0.1
        done
        if [ -z "$state" ]; then
            lpstat -l -o VL540 || true
            grep -E "\[Job ${id#VL540-}\]" /var/log/cups/error_log | tail -40
            echo "the job did not complete" >&2
            exit 1
        fi
        out=/var/tmp/vlquill-print/sample.prn
        uel=$(printf "\033%%-12345X")
        head -c 200 "$out" | grep -aq "^${uel}@PJL JOB" || { head -c 300 "$out" | od -c | head; echo "no PJL job header" >&2; exit 1; }
        grep -aq "^%%Page: 3 3" "$out" || { echo "page 3 missing" >&2; exit 1; }
        tail -c 40 "$out" | grep -aq "@PJL EOJ" || { echo "no PJL end of job" >&2; exit 1; }
        grep -E "\[Job ${id#VL540-}\] (Started filter|PAGE:)" /var/log/cups/error_log | sed "s/^[^]]*] //" | head -20
        echo "printed $(wc -c < "$out") bytes through cupsd: PJL job, 3 pages"'
    step "done"
}

if [ "${1:-}" = "--inside-refresh" ]; then
    inside_refresh "$2"
    exit 0
elif [ "${1:-}" = "--inside-run" ]; then
    inside_run "$2" "$3" "$4"
    exit 0
fi

# ---- On the machine --------------------------------------------------------------------------

mode=full
case "${1:-}" in
    "") ;;
    --short) mode=short ;;
    *) die "usage: $0 [--short]" ;;
esac
[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot, mounts, namespaces)"
for tool in debootstrap unshare flock chroot git tar; do
    command -v "$tool" > /dev/null || die "$tool not found (packages debootstrap, util-linux, git, tar)"
done

# A ctest -E pattern of tests known to fail on Debian 13 for a cause of their own,
# named (with the cause) where the caller sets it.
exclude="${VLQUILL_DEBIAN13_CTEST_EXCLUDE:-}"

dir="${VLQUILL_DEBIAN13_DIR:-$repo/out/debian13}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
exec 9> "$dir/lock"
flock -n 9 || die "another run holds $dir/lock"

if [ ! -e "$dir/root.ok" ]; then
    step "debootstrap $suite into $dir/root"
    rm -rf "$dir/root" "$dir/root.partial"
    mirror=()
    if [ -n "${VLQUILL_DEBIAN13_MIRROR:-}" ]; then mirror=("$VLQUILL_DEBIAN13_MIRROR"); fi
    debootstrap --variant=minbase "$suite" "$dir/root.partial" "${mirror[@]}" > "$dir/debootstrap.log" 2>&1 ||
        { tail -30 "$dir/debootstrap.log"; die "debootstrap failed (log: $dir/debootstrap.log)"; }
    # Packages installed into the root must not start their services there (cupsd, snmpd):
    # the tests start their own.
    printf '#!/bin/sh\nexit 101\n' > "$dir/root.partial/usr/sbin/policy-rc.d"
    chmod 0755 "$dir/root.partial/usr/sbin/policy-rc.d"
    mv "$dir/root.partial" "$dir/root"
    touch "$dir/root.ok"
fi
grep -q '^VERSION_ID="13"' "$dir/root/etc/os-release" || die "$dir/root is not Debian 13"

step "bringing the cached root's packages up to date (scripts/install-deps.sh)"
unshare --mount --pid --fork --propagation private -- bash "$repo/scripts/test-debian13.sh" --inside-refresh "$dir/root"

rm -rf "$dir/run"
mkdir -p "$dir/run/upper" "$dir/run/work" "$dir/run/merged"
# The run's overlay holds its build trees; VLQUILL_DEBIAN13_KEEP=1 keeps it for a look after.
cleanup() { if [ "${VLQUILL_DEBIAN13_KEEP:-0}" != 1 ]; then rm -rf "$dir/run"; fi; }
trap cleanup EXIT
step "$mode run in an overlay of the root"
unshare --mount --pid --fork --propagation private -- bash "$repo/scripts/test-debian13.sh" --inside-run "$dir" "$mode" "$exclude"
step "Debian 13: all steps passed in ${SECONDS}s"
