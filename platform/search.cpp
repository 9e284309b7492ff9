// The search's rules that make no system call.
#include "search.h"
#include "search-system.h"

namespace kvar {

bool SearchWants(const SearchResult& result) {
  constexpr std::uint8_t special = AttrHidden | AttrSystem | AttrDirectory;
  return (result.attribute & special & ~result.mask) == 0;
}

}  // namespace kvar
