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
  file.seekable = false;
  file.size = 0;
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
    file.seekable = size > 0;
    file.size = size;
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

HANDLE Open(const char* name, DWORD access, DWORD disposition) {
  static wchar_t wide[WideNameCapacity];
  if (!ToWide(name, wide, WideNameCapacity)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  // Others may read and write it meanwhile, as on DOS with sharing not loaded.
  return ::CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

DosError OpenExisting(DosFile& file, const char* name, std::uint32_t recordSize,
                      FileAccess access) {
  // A read-only file refuses the write access with 5 by itself, as it did on DOS.
  const DWORD rights = access == FileAccess::ReadOnly
                           ? GENERIC_READ
                           : GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES;
  const HANDLE h = Open(name, rights, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return LastDosError();
  return Opened(file, h, recordSize, access == FileAccess::ReadWrite);
}

DosError CreateFile(DosFile& file, const char* name, std::uint32_t recordSize) {
  const HANDLE h = Open(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return LastDosError();
  return Opened(file, h, recordSize, false);
}

DosError ReadBlock(DosFile& file, void* buffer, std::uint32_t count, std::uint32_t& recordsRead) {
  recordsRead = 0;
  const std::size_t want = static_cast<std::size_t>(count) * file.recordSize;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  DosError err = ErrNone;
  while (got < want) {
    CheckBreak();
    const std::size_t left = want - got;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!ReadFile(Handle(file), out + got, ask, &n, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_OPERATION_ABORTED) continue;  // cut short by a break: looked for above
      // A pipe whose writer has gone is at its end.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) {
        file.endSeen = true;
        break;
      }
      err = DosErrorFromSystem(code);
      break;
    }
    if (n == 0) {
      file.endSeen = true;
      break;
    }
    got += n;
    if (file.seekable && file.position + got >= file.size) break;
  }
  file.position += got;
  recordsRead = static_cast<std::uint32_t>(got / file.recordSize);
  return err;
}

DosError WriteBlock(DosFile& file, const void* buffer, std::uint32_t count) {
  const std::size_t want = static_cast<std::size_t>(count) * file.recordSize;
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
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
  return ok ? ErrNone : LastDosError();
}

}  // namespace kvar
