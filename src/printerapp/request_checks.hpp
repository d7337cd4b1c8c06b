// SPDX-License-Identifier: Apache-2.0
// The collections of an IPP request checked before PAPPL reads them. PAPPL 1.3.1 copies the
// members of a media-col (and of media-col-default and media-col-ready) into its own records
// without looking at their syntax: a media-size that is not a collection of two dimensions, or a
// media-size-name libcups does not know, is read through a null pointer and ends the server.
// Every collection the server takes (job and printer attributes) is checked here against the
// syntax its members must have; a request with one that does not is refused as a whole.
#pragma once

#include <cups/ipp.h>
#include <pappl/pappl.h>

namespace vlprinterapp {

// Checks the collections of request. When one is malformed, response (PAPPL's answer to the
// request, still empty) gets client-error-attributes-or-values-not-supported, a status message
// and the attribute in its unsupported group, and the result is false: PAPPL then acts on
// nothing in the request and sends that answer.
bool acceptCollections(ipp_t* request, ipp_t* response);

// Checks a request's page overrides ("overrides") against what the printer it names can do
// per page (page_overrides.hpp): refused as acceptCollections refuses, the attribute in the
// unsupported group, when the printer cannot do all of them or the request also asks for
// number-up, booklet, poster, covers or interleave sheets.
bool acceptOverrides(pappl_system_t* system, ipp_t* request, ipp_t* response);

}  // namespace vlprinterapp
