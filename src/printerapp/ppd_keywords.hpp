// SPDX-License-Identifier: Apache-2.0
// The IPP keywords of a PPD's tray (InputSlot) and media type (MediaType) choices, derived the
// way CUPS derives them when it makes a queue's IPP attributes from its PPD: the PWG keyword of a
// choice CUPS knows by name, else the choice's name in lower case with dashes where its words
// and numbers meet ("StationeryLightweight" is "stationery-lightweight", "Tray1" is "tray-1").
// A client that printed through a CUPS queue with the model's PPD sees the same keywords here.
#pragma once

#include <string>

namespace vlprinterapp {

// The media-source keyword of an InputSlot choice.
std::string ippSourceForPpdChoice(const std::string& choice);
// The media-type keyword of a MediaType choice.
std::string ippTypeForPpdChoice(const std::string& choice);

}  // namespace vlprinterapp
