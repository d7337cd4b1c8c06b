// SPDX-License-Identifier: Apache-2.0
// The kinds of sheet a re-imposed job is made of; each has its own tray and media commands.
#pragma once

namespace vlfilter {

enum class SheetKind : int { Body = 0, FrontCover = 1, BackCover = 2, Interleave = 4 };

}  // namespace vlfilter
