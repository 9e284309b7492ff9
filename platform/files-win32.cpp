#include "files-system.h"
#include "files.h"
#include "runtime.h"
#include "system-win32.h"

namespace kvar {
namespace {

HANDLE Handle(const DosFile& file) {
  return reinterpret_cast<HANDLE>(file.handle);
}

DosError Opened(DosFile& file, HANDLE h, std::uint32_t recordSize, bool regularOnly) {
  const DWORD type = GetFileType(h);
  file.sizeKnown = false;
  file.size = 0;
  file.modifiedKnown = false;
  if (type == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
      const DosError err = LastDosError();
      CloseHandle(h);
      return err;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(h);
      return ErrAccessDenied;
    }
    const std::uint64_t size =
        static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    file.sizeKnown = size > 0;
    file.size = size;
    const std::uint64_t ticks = Ticks(info.ftLastWriteTime);
    file.modifiedKnown = true;
    file.modifiedSeconds = static_cast<std::int64_t>(ticks / TicksPerSecond);
    file.modifiedNanoseconds = static_cast<std::uint32_t>(ticks % TicksPerSecond) * 100u;
  } else if (regularOnly) {
    CloseHandle(h);
    return ErrAccessDenied;
  }
  file.handle = reinterpret_cast<std::intptr_t>(h);
  file.recordSize = recordSize == 0 ? 1 : recordSize;
  file.endSeen = false;
  file.position = 0;
  return ErrNone;
}

HANDLE OpenWide(const wchar_t* name, DWORD access, DWORD disposition) {
  // Others may read and write it meanwhile, as on DOS with sharing not loaded.
  return ::CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE Open(const char* name, DWORD access, DWORD disposition) {
  static wchar_t wide[WideNameCapacity];
  if (!ToWide(name, wide, WideNameCapacity)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  return OpenWide(wide, access, disposition);
}

DWORD Rights(FileAccess access) {
  // A read-only file refuses the write access with 5 by itself, as it did on DOS.
  return access == FileAccess::ReadWrite ? GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES
                                         : GENERIC_READ;
}

// Reads until `want` bytes have arrived, `enough` of them end the call early, or the input
// ends; at `offset` when it is not negative (the handle's own position moves too, so every
// read of a disk file names its offset), else at the handle's position.
DosError ReadFully(HANDLE h, std::int64_t offset, unsigned char* out, std::size_t want,
                   std::size_t enough, std::size_t& got, bool& endSeen) {
  got = 0;
  while (got < want) {
    const std::size_t left = want - got;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    OVERLAPPED at{};
    if (offset >= 0) {
      const auto where = static_cast<std::uint64_t>(offset) + got;
      at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
    }
    if (!ReadFile(h, out + got, ask, &n, offset >= 0 ? &at : nullptr)) {
      const DWORD code = GetLastError();
      // Cut short by a break, which only the main thread's reads are.
      if (code == ERROR_OPERATION_ABORTED) {
        CheckBreak();
        continue;
      }
      // A pipe whose writer has gone is at its end, and so is a file read past its end.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) {
        endSeen = true;
        return ErrNone;
      }
      return DosErrorFromSystem(code);
    }
    if (n == 0) {
      endSeen = true;
      return ErrNone;
    }
    got += n;
    if (got >= enough) break;
  }
  return ErrNone;
}

}  // namespace

DosError OpenExisting(DosFile& file, const char* name, std::uint32_t recordSize,
                      FileAccess access) {
  const HANDLE h = Open(name, Rights(access), OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return LastDosError();
  return Opened(file, h, recordSize, access != FileAccess::ReadOnly);
}

DosError OpenExistingWide(DosFile& file, const wchar_t* name, std::uint32_t recordSize,
                          FileAccess access) {
  const HANDLE h = OpenWide(name, Rights(access), OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return LastDosError();
  return Opened(file, h, recordSize, access != FileAccess::ReadOnly);
}

DosError CreateFile(DosFile& file, const char* name, std::uint32_t recordSize) {
  const HANDLE h = Open(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return LastDosError();
  return Opened(file, h, recordSize, false);
}

DosError SystemReadNext(const DosFile& file, unsigned char* out, std::size_t want,
                        std::size_t enough, std::size_t& got, bool& endSeen) {
  // The reads by position of other threads leave breaks to the main thread, which reads here.
  CheckBreak();
  return ReadFully(Handle(file), file.sizeKnown ? static_cast<std::int64_t>(file.position) : -1,
                   out, want, enough, got, endSeen);
}

DosError SystemReadAt(const DosFile& file, std::uint64_t offset, unsigned char* out,
                      std::size_t want, std::size_t& got) {
  bool endSeen = false;
  return ReadFully(Handle(file), static_cast<std::int64_t>(offset), out, want, want, got, endSeen);
}

DosError WriteBlock(DosFile& file, const void* buffer, std::uint32_t count) {
  const std::size_t want = static_cast<std::size_t>(count) * file.recordSize;
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  // Even a write that fails may have moved the modification time.
  if (want > 0) file.modifiedKnown = false;
  while (done < want) {
    const std::size_t left = want - done;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!WriteFile(Handle(file), in + done, ask, &n, nullptr)) {
      file.position += done;
      return LastDosError();
    }
    if (n == 0) break;
    done += n;
  }
  file.position += done;
  return done == want ? ErrNone : ErrShortWrite;
}

DosError FileSizeOf(const DosFile& file, std::uint64_t& records) {
  records = 0;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(Handle(file), &size)) return LastDosError();
  records = static_cast<std::uint64_t>(size.QuadPart) / file.recordSize;
  return ErrNone;
}

DosError CloseFile(DosFile& file) {
  if (file.handle == -1) return ErrNone;
  const BOOL ok = CloseHandle(Handle(file));
  file.handle = -1;
  file.modifiedKnown = false;
  return ok ? ErrNone : LastDosError();
}

}  // namespace kvar
