#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Runs a command under a systemd unit's seccomp settings, loaded with libseccomp as systemd
# does: unit_seccomp.py UNIT COMMAND... Reproduces SystemCallFilter= (an allow list, then
# ~deny lists, groups expanded by systemd-analyze syscall-filter, SystemCallErrorNumber=),
# SystemCallArchitectures=native, RestrictAddressFamilies= (socket() families) and
# MemoryDenyWriteExecute= (no mapping both writable and executable, no mprotect to
# executable). Needs no_new_privs or CAP_SYS_ADMIN, as every seccomp filter does.
import ctypes
import errno
import os
import socket
import subprocess
import sys

SCMP_ACT_ALLOW = 0x7FFF0000
SCMP_CMP_EQ = 4
SCMP_CMP_MASKED_EQ = 7
PROT_WRITE = 0x2
PROT_EXEC = 0x4


class ArgCmp(ctypes.Structure):
    _fields_ = [("arg", ctypes.c_uint), ("op", ctypes.c_int), ("datum_a", ctypes.c_uint64),
                ("datum_b", ctypes.c_uint64)]


def settings(unit):
    values = {}
    with open(unit, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("#") or "=" not in line:
                continue
            key, value = line.split("=", 1)
            values.setdefault(key, []).append(value)
    return values


def expand(names, seen=None):
    seen = set() if seen is None else seen
    calls = set()
    for name in names:
        if not name.startswith("@"):
            calls.add(name)
            continue
        if name in seen:
            continue
        seen.add(name)
        listing = subprocess.run(["systemd-analyze", "syscall-filter", "--no-pager", name], check=True,
                                 capture_output=True, text=True).stdout.splitlines()[1:]
        members = [w.split()[0] for w in listing if w.strip() and not w.strip().startswith("#")]
        calls |= expand(members, seen)
    return calls


def main():
    unit, command = sys.argv[1], sys.argv[2:]
    values = settings(unit)
    allowed, denied = set(), set()
    for value in values.get("SystemCallFilter", []):
        if value.startswith("~"):
            denied |= expand(value[1:].split())
        else:
            allowed |= expand(value.split())
    allowed -= denied
    error = getattr(errno, values.get("SystemCallErrorNumber", ["EPERM"])[-1])
    families = [getattr(socket, f) for v in values.get("RestrictAddressFamilies", []) for f in v.split()]
    mdwe = values.get("MemoryDenyWriteExecute", ["no"])[-1] in ("yes", "true")

    lib = ctypes.CDLL("libseccomp.so.2", use_errno=True)
    lib.seccomp_init.restype = ctypes.c_void_p
    lib.seccomp_init.argtypes = [ctypes.c_uint32]
    lib.seccomp_syscall_resolve_name.argtypes = [ctypes.c_char_p]
    lib.seccomp_rule_add_array.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int, ctypes.c_uint,
                                           ctypes.POINTER(ArgCmp)]
    lib.seccomp_load.argtypes = [ctypes.c_void_p]
    ctx = lib.seccomp_init(0x00050000 | error)  # SCMP_ACT_ERRNO(error); native architecture only

    def allow(name, *cmps):
        nr = lib.seccomp_syscall_resolve_name(name.encode())
        if nr < 0:
            return
        array = (ArgCmp * max(1, len(cmps)))(*cmps)
        if lib.seccomp_rule_add_array(ctx, SCMP_ACT_ALLOW, nr, len(cmps), array) != 0:
            sys.exit(f"unit_seccomp: cannot add a rule for {name}")

    special = set()
    if families:
        special.add("socket")
        for family in families:
            allow("socket", ArgCmp(0, SCMP_CMP_EQ, family, 0))
    if mdwe:
        special |= {"mmap", "mprotect", "pkey_mprotect"}
        both = PROT_WRITE | PROT_EXEC
        for ok in (0, PROT_WRITE, PROT_EXEC):
            allow("mmap", ArgCmp(2, SCMP_CMP_MASKED_EQ, both, ok))
        allow("mprotect", ArgCmp(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0))
        allow("pkey_mprotect", ArgCmp(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0))
    for name in sorted(allowed - special):
        allow(name)
    if lib.seccomp_load(ctx) != 0:
        sys.exit("unit_seccomp: cannot load the filter")
    os.execv(command[0], command)


if __name__ == "__main__":
    main()
