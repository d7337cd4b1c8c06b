// SPDX-License-Identifier: Apache-2.0
// Leak-checker suppression for the test programs that mark job options on a PPD: libcups 2.4
// loses the duplex names it copies while building the PPD's cache in cupsMarkOptions.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_ppdCacheCreateWithPPD\n";
}
