// SPDX-License-Identifier: Apache-2.0
// One SNMP GET with the net-snmp library, cancellable through a flag, with process-wide session
// defaults for retries and timeout.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vlsnmp {

// Result codes of PdeSnmpGet.
enum : int {
    kSnmpOk = 0,
    kSnmpBadArguments = -50,
    kSnmpNoResponse = -9780,
    kSnmpBadOidOrError = -30887,
    kSnmpNoSuchName = -30896,
    kSnmpExchangeFailed = -30870,
};

// Value types (ASN.1 tags) a query can store; kSnmpTypeNone when it stored nothing.
enum : int { kSnmpTypeNone = 0, kSnmpTypeInteger = 2, kSnmpTypeOctetString = 4, kSnmpTypeObjectId = 6 };

inline constexpr size_t kSnmpResultSize = 256;

// Session defaults used when a request's arguments set no retries (-r) or timeout (-t).
extern std::atomic<int64_t> gSnmpTimeout;  // microseconds, initially 250
extern std::atomic<int32_t> gSnmpRetries;  // initially 3

// Bounds of every session, whatever the defaults and the arguments ask for: a try waits at most
// 10 s and a query makes at most 6 tries, so an agent that never answers is given up within a
// minute.
inline constexpr int64_t kMaxSessionTimeoutUs = int64_t{10} * 1000 * 1000;
inline constexpr int32_t kMaxSessionRetries = 5;

// Runs one GET as snmpget would with argv (argv[0] a program name, then options, the agent and
// OIDs). Stores the first value in result (kSnmpResultSize bytes, zeroed by the caller) and its
// type in *storedType (this query's own). cancelFlag may be null; a value of 1 stops the wait.
// When hangupFd is not -1, a hang-up or an error reported on it stops the wait as well (the
// service passes the connection of the peer that asked). Either stop ends the query with
// kSnmpExchangeFailed. argv must be writable: the library's parser reorders it and blanks
// community strings and pass phrases. Queries may run from several threads at once; the
// library's calls are made one at a time, the waits for the agents are not.
int PdeSnmpGet(int argc, char** argv, unsigned char* result, int expectedType, const std::atomic<int32_t>* cancelFlag,
               int charFlag, int* storedType, int hangupFd = -1);

}  // namespace vlsnmp
