// SPDX-License-Identifier: Apache-2.0
#include "printerapp/malloc_arenas.hpp"

#include <malloc.h>

namespace vlprinterapp {

void boundMallocArenas() {
    ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace vlprinterapp
