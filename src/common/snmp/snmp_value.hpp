// SPDX-License-Identifier: Apache-2.0
// Internal to the SNMP query: storing one returned SNMP value in the caller's result buffer.
// Exposed here so that tests and the fuzz target can feed it variables of their own.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/types.h>

namespace vlsnmp {

// Stores the value of var (the first variable of a response, or null) in result
// (kSnmpResultSize bytes, zeroed by the caller) when its type is expectedType and one of
// INTEGER, OCTET STRING or OBJECT IDENTIFIER; sets *storedType (when given) to that type.
// Returns kSnmpOk when a value was stored, kSnmpBadArguments otherwise (nothing stored then).
int iStoreSnmpValue(const netsnmp_variable_list* var, int expectedType, int charFlag, unsigned char* result,
                    int* storedType);

}  // namespace vlsnmp
