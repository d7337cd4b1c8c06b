#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a command under the file-system and capability restrictions of a systemd system unit,
# where systemd cannot start units (no systemd as PID 1):
#   scripts/unit-sandbox.sh [--keep DIR] UNIT COMMAND...
#
# As root, in a mount and UTS namespace of its own: every mount read-only (ProtectSystem=strict,
# ProtectKernelTunables=, ProtectControlGroups=), empty private /tmp and /var/tmp (PrivateTmp=),
# empty read-only /home, /root and /run/user (ProtectHome=yes), a /dev with only the pseudo
# devices (PrivateDevices=), /proc showing only processes the caller may trace and nothing else
# (ProtectProc=invisible, ProcSubset=pid); then the unit's CapabilityBoundingSet= and
# NoNewPrivileges=, with setpriv. Only the private /tmp and /var/tmp are writable, and DIR with
# --keep (a folder the caller shares with the program, its state folder in it, as
# ReadWritePaths= would; under /tmp it is put into the private one). Last, the unit's system
# call filter, socket families and MemoryDenyWriteExecute= with scripts/unit_seccomp.py.
# Not reproduced: RestrictNamespaces=, LockPersonality=, RestrictRealtime=, RestrictSUIDSGID=,
# ProtectClock='s device rule and the rest systemd adds.
set -euo pipefail

if [[ "${1:-}" == --inside ]]; then
    shift
    keep="$1"
    caps="$2"
    nnp="$3"
    unit="$4"
    shift 4
    # Read-only first, while the mount table is still the host's; /proc, /sys and /dev come
    # after. Mounts under /mnt belong to the machine's own tooling and are left as they are.
    mount -n --make-rprivate /
    findmnt -rn -o TARGET | while read -r target; do
        case "$target" in
            /proc | /proc/* | /dev | /dev/* | /mnt/*) continue ;;
        esac
        target="$(printf '%b' "$target")"
        mount -n -o remount,bind,ro "$target" 2> /dev/null || true
    done
    # The kept folder waits in the new /var/tmp while /tmp is replaced.
    mount -n -t tmpfs -o mode=1777,nosuid,nodev tmpfs /var/tmp
    if [[ -n "$keep" ]]; then
        mkdir /var/tmp/keep
        mount -n --bind "$keep" /var/tmp/keep
        mount -n -o remount,bind,rw /var/tmp/keep
    fi
    mount -n -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
    if [[ -n "$keep" ]]; then
        mkdir -p "$keep"
        mount -n --move /var/tmp/keep "$keep"
        rmdir /var/tmp/keep
    fi
    for dir in /home /root /run/user; do
        [[ -d "$dir" ]] && mount -n -t tmpfs -o ro,mode=0755 tmpfs "$dir"
    done
    # The pseudo devices only.
    devices="$(mktemp -d)"
    mount -n -t tmpfs -o mode=0755,nosuid tmpfs "$devices"
    for node in null zero full random urandom tty; do
        touch "$devices/$node"
        mount -n --bind "/dev/$node" "$devices/$node"
    done
    mkdir "$devices/pts" "$devices/shm"
    mount -n --bind /dev/pts "$devices/pts"
    mount -n --bind /dev/shm "$devices/shm"
    ln -s pts/ptmx "$devices/ptmx"
    ln -s /proc/self/fd "$devices/fd"
    ln -s /proc/self/fd/0 "$devices/stdin"
    ln -s /proc/self/fd/1 "$devices/stdout"
    ln -s /proc/self/fd/2 "$devices/stderr"
    mount -n -o remount,bind,ro,nosuid "$devices"
    mount -n --move "$devices" /dev
    rmdir "$devices"
    mount -n -t proc -o nosuid,nodev,noexec,hidepid=invisible,subset=pid proc /proc
    args=(--bounding-set "$caps" --inh-caps -all --ambient-caps -all)
    [[ "$nnp" == yes ]] && args+=(--no-new-privs)
    exec setpriv "${args[@]}" -- python3 "$(dirname "$0")/unit_seccomp.py" "$unit" "$@"
fi

keep=
if [[ "${1:-}" == --keep ]]; then
    keep="$(realpath -e "$2")"
    shift 2
    if [[ "$keep" == /var/tmp || "$keep" == /var/tmp/* ]]; then
        echo "$0: --keep takes a folder outside /var/tmp" >&2
        exit 2
    fi
fi
if [[ $# -lt 2 ]]; then
    echo "usage: $0 [--keep DIR] UNIT COMMAND..." >&2
    exit 2
fi
unit="$(realpath -e "$1")"
shift
if [[ "$(id -u)" != 0 ]]; then
    echo "$0: needs root, as the system manager has" >&2
    exit 2
fi

# The unit's capabilities as setpriv takes them: -all,+setuid,+setgid...
caps=-all
nnp=no
while IFS= read -r line; do
    case "$line" in
        CapabilityBoundingSet=*)
            for cap in ${line#CapabilityBoundingSet=}; do
                cap="${cap#CAP_}"
                caps+=",+${cap,,}"
            done
            ;;
        NoNewPrivileges=yes | NoNewPrivileges=true) nnp=yes ;;
    esac
done < "$unit"

exec unshare --mount --uts --propagation private -- bash "$0" --inside "$keep" "$caps" "$nnp" "$unit" "$@"
