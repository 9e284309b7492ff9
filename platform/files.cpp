// What the file services decide without a system call.
#include "files.h"

namespace kvar {

bool AtEnd(const DosFile& file) {
  return file.endSeen || (file.sizeKnown && file.position >= file.size);
}

}  // namespace kvar
