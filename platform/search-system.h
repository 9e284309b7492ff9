// What the shared part of the search (search.cpp) gives the system's half. Not for the
// programs: they use search.h.
#pragma once

#include "search.h"

namespace kvar {

// True when the entry found is one the search's attribute mask lets through: its hidden,
// system and directory bits must all be in the mask, as on DOS.
bool SearchWants(const SearchResult& result);

}  // namespace kvar
