// Processors without a vector kernel here scan with the plain one.
#include "scan_kernels.h"

namespace kvar::skrivo {

FeedFunction VectorFeed(ScanKernel) {
  return nullptr;
}

}  // namespace kvar::skrivo
