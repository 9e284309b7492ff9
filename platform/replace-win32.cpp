#include <cstring>

#include "rename.h"
#include "replace-system.h"
#include "replace.h"
#include "runtime.h"
#include "system-win32.h"

namespace kvar {
namespace {

// The temporary file of the replace in progress, for removal on a way out by a control event.
wchar_t ActiveTemp[WideNameCapacity] = {};
volatile LONG ActiveValid = 0;

wchar_t TargetWide[WideNameCapacity];
wchar_t FullTemp[WideNameCapacity];

bool FullName(const wchar_t* name, wchar_t* out) {
  const DWORD n = GetFullPathNameW(name, WideNameCapacity, out, nullptr);
  return n > 0 && n < WideNameCapacity;
}

void RemoveTemp(ReplaceTarget& target) {
  if (target.file.handle != -1) CloseFile(target.file);
  if (ActiveValid != 0) DeleteFileW(ActiveTemp);
  target.temp[0] = '\0';
  ActiveValid = 0;
}

// The volume and file index of the file `name` names, links followed; the system's code
// when it cannot be looked at.
DWORD Identify(const wchar_t* name, std::uint64_t& volume, std::uint64_t& index) {
  const HANDLE h = ::CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(h, &info);
  const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  volume = info.dwVolumeSerialNumber;
  index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return code;
}

// The access list of a new target: the user running the program alone may use it (a file
// of passwords). Built in place, without the system's allocations.
class OwnerOnly {
 public:
  OwnerOnly() {
    const PACL acl = MakeUserOnlyList(storage_, FILE_ALL_ACCESS);
    if (acl == nullptr ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return;
    }
    attributes_.lpSecurityDescriptor = &descriptor_;
    ready_ = true;
  }

  // Null when the list could not be made: the create then fails rather than be open to all.
  SECURITY_ATTRIBUTES* Attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  UserOnlyList storage_{};
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  bool ready_ = false;
};

}  // namespace

DosError ReplaceCheckTarget(ReplaceTarget& target, const char* name) {
  const std::size_t nameLength = std::strlen(name);
  if (nameLength >= PathCapacity || !ToWide(name, TargetWide, WideNameCapacity)) {
    return ErrNameTooLong;
  }
  std::memcpy(target.path, name, nameLength + 1);
  const DWORD attributes = GetFileAttributesW(TargetWide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return DosErrorFromSystem(code);
  } else {
    target.existed = true;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      return ErrAccessDenied;
    }
    // What is checked is the file that is replaced: one put in its place meanwhile is not.
    const DWORD code = Identify(TargetWide, target.device, target.inode);
    if (code != ERROR_SUCCESS) return DosErrorFromSystem(code);
  }
  return ErrNone;
}

DosError ReplaceCreateNew(ReplaceTarget& target) {
  const std::size_t nameLength = std::strlen(target.path);
  // "<name>.<suffix>.tmp" beside the target, so that the replace stays on one volume.
  const std::size_t dir = SplitPath(target.path, nullptr, 0);
  constexpr std::size_t SuffixLength = 8;
  if (nameLength + 1 + SuffixLength + 4 >= PathCapacity) return ErrNameTooLong;
  char* p = target.temp;
  std::memcpy(p, target.path, dir);
  p += dir;
  std::memcpy(p, target.path + dir, nameLength - dir);
  p += nameLength - dir;
  *p++ = '.';
  char* const suffix = p;
  std::memcpy(suffix + SuffixLength, ".tmp", 5);
  OwnerOnly owner;
  if (!target.existed && owner.Attributes() == nullptr) {
    target.temp[0] = '\0';
    return LastDosError();
  }
  for (DWORD attempt = 0; attempt < 100; ++attempt) {
    const DWORD mix = (GetCurrentProcessId() * 2654435761u) ^ (GetTickCount() + attempt * 40503u);
    static constexpr char Alphabet[] = "0123456789abcdef";
    for (std::size_t i = 0; i < SuffixLength; ++i) suffix[i] = Alphabet[(mix >> (4 * i)) & 15];
    if (!ToWide(target.temp, ActiveTemp, WideNameCapacity)) break;
    // Shared for deletion alone, so that the cleanup of a run ended by a control event can
    // remove it while it is still open: it goes with the last handle.
    const HANDLE h = ::CreateFileW(ActiveTemp, GENERIC_READ | GENERIC_WRITE | DELETE,
                                   FILE_SHARE_DELETE, target.existed ? nullptr : owner.Attributes(),
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      target.file.handle = reinterpret_cast<std::intptr_t>(h);
      target.file.recordSize = 1;
      ActiveValid = 1;
      return ErrNone;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      target.temp[0] = '\0';
      return DosErrorFromSystem(code);
    }
  }
  target.temp[0] = '\0';
  return ErrFileExists;
}

DosError ReplaceSettle(ReplaceTarget& target) {
  // An existing target keeps its own access list through ReplaceFileW; a new one takes the
  // temporary file's, made for the running user alone.
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(target.file.handle))) return LastDosError();
  const DosError closed = CloseFile(target.file);
  if (closed != ErrNone) return closed;
  // Full names: Wine's ReplaceFileW takes a name relative to the current folder for a folder.
  static wchar_t relative[WideNameCapacity];
  if (!ToWide(target.path, relative, WideNameCapacity) || !FullName(relative, TargetWide) ||
      !FullName(ActiveTemp, FullTemp)) {
    return ErrNameTooLong;
  }
  return ErrNone;
}

DosError ReplaceName(ReplaceTarget& target) {
  if (target.existed) {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    if (Identify(TargetWide, volume, index) != ERROR_SUCCESS || volume != target.device ||
        index != target.inode) {
      RemoveTemp(target);
      target.refusal = ReplaceRefusal::Changed;
      return ErrAccessDenied;
    }
  }
  const bool renamed = target.existed
                           ? ReplaceFileW(TargetWide, FullTemp, nullptr, 0, nullptr, nullptr) != 0
                           : MoveFileExW(FullTemp, TargetWide, MOVEFILE_WRITE_THROUGH) != 0;
  if (!renamed) {
    const DosError err = LastDosError();
    RemoveTemp(target);
    return err;
  }
  target.temp[0] = '\0';
  ActiveValid = 0;
  return ErrNone;
}

DosError ReplaceFinish(ReplaceTarget&) {
  // The volume's own journal makes the rename durable; there is no folder to flush.
  return ErrNone;
}

void ReplaceDiscard(ReplaceTarget& target) {
  RemoveTemp(target);
}

void ReplaceCleanup() {
  if (ActiveValid == 0) return;
  ActiveValid = 0;
  DeleteFileW(ActiveTemp);
}

DosError SameFile(const char* first, const char* second, bool& same) {
  same = false;
  static wchar_t wide[WideNameCapacity];
  std::uint64_t volume[2] = {};
  std::uint64_t index[2] = {};
  const char* names[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    if (!ToWide(names[i], wide, WideNameCapacity)) return ErrNameTooLong;
    const DWORD code = Identify(wide, volume[i], index[i]);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ErrNone;
    if (code != ERROR_SUCCESS) return DosErrorFromSystem(code);
  }
  same = volume[0] == volume[1] && index[0] == index[1];
  return ErrNone;
}

}  // namespace kvar
