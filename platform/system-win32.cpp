// The helpers that the Windows sources share: UTF-8 and UTF-16 names, and access lists.
#include "system-win32.h"

namespace kvar {

bool ToWide(const char* text, wchar_t* out, std::size_t capacity) {
  if (capacity == 0) return false;
  // The -1 makes the count include the NUL, so a name of 3 units needs room for 4.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, out, static_cast<int>(capacity));
  if (n <= 0) {
    // A failed conversion may leave part of the name in the buffer.
    out[0] = L'\0';
    return false;
  }
  return true;
}

std::size_t ToUtf8(const wchar_t* text, int length, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  // One byte is held back for the NUL written below; with `length` -1, "abc" takes 4 bytes here
  // and so needs a capacity of 5.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, out, static_cast<int>(capacity) - 1,
                                    nullptr, nullptr);
  // A `length` of 0 also gives 0, but as an empty text, not a failure.
  if (n <= 0 && length != 0) {
    out[0] = '\0';
    return 0;
  }
  std::size_t bytes = static_cast<std::size_t>(n);
  // A NUL-terminated text brings its NUL along.
  if (length < 0 && bytes > 0) --bytes;
  out[bytes] = '\0';
  return bytes;
}

// The result points into `storage`, which must outlive its use.
PACL MakeUserOnlyList(UserOnlyList& storage, DWORD rights) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD length = 0;
  const BOOL known =
      GetTokenInformation(token, TokenUser, storage.user, sizeof storage.user, &length);
  CloseHandle(token);
  if (!known) return nullptr;
  // The SID lies in `storage.user` too; adding the entry copies it into the list.
  const PSID sid = reinterpret_cast<TOKEN_USER*>(storage.user)->User.Sid;
  auto* list = reinterpret_cast<PACL>(storage.list);
  if (!InitializeAcl(list, sizeof storage.list, ACL_REVISION) ||
      !AddAccessAllowedAce(list, ACL_REVISION, rights, sid)) {
    return nullptr;
  }
  return list;
}

}  // namespace kvar
