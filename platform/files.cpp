// What the file services decide without a system call.
#include "files.h"

#include "files-system.h"

namespace kvar {

// Block reads turn record counts into bytes, leave the reading to the system's half and turn the
// bytes delivered back into whole records. Sequential reads advance the position that the end test
// compares with the size; positioned reads leave it alone.
bool AtEnd(const DosFile& file) {
  return file.endSeen || (file.sizeKnown && file.position >= file.size);
}

DosError ReadBlock(DosFile& file, void* buffer, std::uint32_t count, std::uint32_t& recordsRead) {
  const std::size_t want = static_cast<std::size_t>(count) * file.recordSize;
  // A regular file delivers whole requests; stop at its known end without another call.
  std::size_t enough = want;
  if (file.sizeKnown) {
    const std::uint64_t left = file.position >= file.size ? 0 : file.size - file.position;
    // With 100 bytes left and 512 wanted this is 100; at or past the known end it is 1, not 0.
    enough = left == 0 ? 1 : static_cast<std::size_t>(left < want ? left : want);
  }
  std::size_t got = 0;
  const DosError err =
      SystemReadNext(file, static_cast<unsigned char*>(buffer), want, enough, got, file.endSeen);
  file.position += got;
  // 1000 bytes in 128-byte records count as 7, though the position has moved by all 1000.
  recordsRead = static_cast<std::uint32_t>(got / file.recordSize);
  return err;
}

DosError ReadBlockAt(const DosFile& file, std::uint64_t record, void* buffer, std::uint32_t count,
                     std::uint32_t& recordsRead) {
  const std::size_t want = static_cast<std::size_t>(count) * file.recordSize;
  std::size_t got = 0;
  const DosError err =
      SystemReadAt(file, record * file.recordSize, static_cast<unsigned char*>(buffer), want, got);
  recordsRead = static_cast<std::uint32_t>(got / file.recordSize);
  return err;
}

}  // namespace kvar
