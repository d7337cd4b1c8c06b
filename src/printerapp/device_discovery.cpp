// SPDX-License-Identifier: Apache-2.0
#include "printerapp/device_discovery.hpp"

#include <avahi-client/client.h>

#include <atomic>
#include <cstring>

// PAPPL's own DNS-SD connection (its Avahi client, null when there is none). Exported by
// libpappl 1.3.1 for its own use.
extern "C" AvahiClient* _papplDNSSDInit(pappl_system_t* system);

namespace vlprinterapp {

namespace {

std::atomic<pappl_devlist_cb_t> papplList{nullptr};
std::atomic<pappl_devopen_cb_t> papplOpen{nullptr};

constexpr const char* kDiscoveryOff =
    "Network printer discovery (DNS-SD) is off: the Avahi daemon is not running. Enter the printer's address "
    "(socket://host) instead.";

// Whether PAPPL has an Avahi client connected to a running daemon.
bool avahiRuns() {
    AvahiClient* client = _papplDNSSDInit(nullptr);
    if (client == nullptr) return false;
    const AvahiClientState state = avahi_client_get_state(client);
    return state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_REGISTERING || state == AVAHI_CLIENT_S_COLLISION;
}

bool listIfAvahiRuns(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t errorCb, void* errorData) {
    if (!avahiRuns()) {
        if (errorCb != nullptr) errorCb(kDiscoveryOff, errorData);
        return false;
    }
    return papplList.load()(cb, data, errorCb, errorData);
}

bool openIfAvahiRuns(pappl_device_t* device, const char* uri, const char* name) {
    if (!avahiRuns()) {
        papplDeviceError(device, "%s", kDiscoveryOff);
        return false;
    }
    return papplOpen.load()(device, uri, name);
}

}  // namespace

void guardDeviceScheme(const char* scheme, pappl_devlist_cb_t& list, pappl_devopen_cb_t& open) {
    if (scheme == nullptr || std::strcmp(scheme, "dnssd") != 0) return;
    if (list != nullptr) {
        papplList.store(list);
        list = listIfAvahiRuns;
    }
    if (open != nullptr) {
        papplOpen.store(open);
        open = openIfAvahiRuns;
    }
}

}  // namespace vlprinterapp
