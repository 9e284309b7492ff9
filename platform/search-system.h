// What the shared part of the search (search.cpp) gives the system's half. Not for the
// programs: they use search.h.
#pragma once

#include "search.h"

namespace kvar {

// True when the entry found is one the search's attribute mask lets through: its hidden,
// system and directory bits must all be in the mask, as on DOS.
bool SearchWants(const SearchResult& result);

// The search's own state, kept in SearchResult::state.
struct SearchState {
  void* stream;  // the system's open directory; null once the search has ended
  bool literal;  // the name pattern holds no wildcard: one lookup, no scan
  bool literalDone;
  bool matchAll;  // "*.*"
  // The name pattern as the system's half matches it; room for each '[' written as "[[]".
  char pattern[3 * MaxNameLength + 1];
};
static_assert(sizeof(SearchState) <= SearchStateCapacity && alignof(SearchState) <= 8);

inline SearchState& Of(SearchResult& result) {
  return *reinterpret_cast<SearchState*>(result.state);
}

inline const SearchState& Of(const SearchResult& result) {
  return *reinterpret_cast<const SearchState*>(result.state);
}

}  // namespace kvar
