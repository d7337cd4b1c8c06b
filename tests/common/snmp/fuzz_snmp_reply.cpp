// SPDX-License-Identifier: Apache-2.0
// Fuzzes the handling of an agent's reply: the bytes are an SNMPv1/v2c response message, read
// by net-snmp's own message parser and then stored by iStoreSnmpValue for every expected type
// and both character flags. The result buffer must stay terminated and within its size.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/snmp/snmp_query.hpp"
#include "common/snmp/snmp_value.hpp"

namespace {

using namespace vlsnmp;

struct PduDeleter {
    void operator()(netsnmp_pdu* pdu) const { snmp_free_pdu(pdu); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<u_char> message(data, data + size);
    u_char community[256];
    size_t communityLength = sizeof community;
    long version = 0;
    size_t length = message.size();
    u_char* pduStart = snmp_comstr_parse(message.data(), &length, community, &communityLength, &version);
    if (pduStart == nullptr) return 0;
    std::unique_ptr<netsnmp_pdu, PduDeleter> pdu(snmp_pdu_create(SNMP_MSG_RESPONSE));
    pdu->version = version;
    if (snmp_pdu_parse(pdu.get(), pduStart, &length) != 0) return 0;

    for (int type : {kSnmpTypeInteger, kSnmpTypeOctetString, kSnmpTypeObjectId}) {
        for (int charFlag : {0, 1}) {
            unsigned char buffer[kSnmpResultSize + 1] = {};
            buffer[kSnmpResultSize] = 0x5a;
            int stored = kSnmpTypeNone;
            const int code = iStoreSnmpValue(pdu->variables, type, charFlag, buffer, &stored);
            if (buffer[kSnmpResultSize] != 0x5a || buffer[kSnmpResultSize - 1] != 0) std::abort();
            if ((code == kSnmpOk) != (stored == type)) std::abort();
        }
    }
    return 0;
}
