// Processors without a vector path for UTF-8: every scan is plain.
#include "utf8_kernels.h"

namespace kvar::skrivo::utf8 {

Utf8FeedFunction VectorFeed(Utf8Path) {
  return nullptr;
}

}  // namespace kvar::skrivo::utf8
