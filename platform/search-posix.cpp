#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "doserror-posix.h"
#include "files-posix.h"
#include "rename.h"
#include "search-system.h"
#include "search.h"

namespace kvar {
namespace {

// Only '*' and '?' are wildcards: '[' and '\' are ordinary characters of a name.
bool HasWildcard(const char* text) {
  return std::strpbrk(text, "*?") != nullptr;
}

// The fnmatch(3) form of a name pattern: each '[' becomes the bracket "[[]" that matches it
// alone; '\' is left as it is, for FNM_NOESCAPE.
void BuildFnmatchPattern(const char* namePart, char* out) {
  for (; *namePart != '\0'; ++namePart) {
    if (*namePart == '[') {
      *out++ = '[';
      *out++ = '[';
      *out++ = ']';
    } else {
      *out++ = *namePart;
    }
  }
  *out = '\0';
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::uint8_t KindAttribute(mode_t mode) {
  if (S_ISDIR(mode)) return AttrDirectory;
  if (S_ISREG(mode)) return AttrArchive;
  return AttrSystem;
}

// Fills the kind of `name` in the directory `dirFd`. `type` is the d_type of its entry, or
// DT_UNKNOWN to look at the inode; only links and unknown kinds cost a stat.
void Describe(int dirFd, const char* name, unsigned char type, SearchResult& result) {
  std::uint8_t attribute = 0;
  bool regular = false;
  switch (type) {
    case DT_REG:
      attribute = AttrArchive;
      regular = true;
      break;
    case DT_DIR:
      attribute = AttrDirectory;
      break;
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
      attribute = AttrSystem;
      break;
    default: {
      // A link counts as what it names; a dangling one, or an entry gone meanwhile, is not
      // a regular file.
      struct stat st {};
      if (fstatat(dirFd, name, &st, 0) == 0) {
        attribute = KindAttribute(st.st_mode);
        regular = S_ISREG(st.st_mode);
      } else {
        attribute = AttrSystem;
      }
      break;
    }
  }
  if (name[0] == '.' && !IsDotOrDotDot(name)) attribute |= AttrHidden;
  result.attribute = attribute;
  result.regular = regular;
}

bool NameMatches(const SearchResult& result, const char* name) {
  if (Of(result).matchAll) return true;
  return fnmatch(Of(result).pattern, name, FNM_NOESCAPE) == 0;
}

void CloseStream(SearchResult& result) {
  if (Of(result).stream != nullptr) closedir(static_cast<DIR*>(Of(result).stream));
  Of(result).stream = nullptr;
}

DosError OpenFailure(int err) {
  // A missing directory, or a path through a non-directory, is "path not found".
  if (err == ENOENT || err == ENOTDIR) return ErrPathNotFound;
  return DosErrorFromErrno(err);
}

}  // namespace

DosError FindFirst(const char* pattern, std::uint8_t attributeMask, SearchResult& result) {
  FindClose(result);
  result.mask = attributeMask;
  const std::size_t length = std::strlen(pattern);
  // Left empty when the pattern is too long, which is refused next.
  char directory[MaxPatternLength + 1];
  const std::size_t dirLength = SplitPath(pattern, directory, sizeof directory);
  const char* namePart = pattern + dirLength;
  if (length > static_cast<std::size_t>(MaxPatternLength) ||
      std::strlen(namePart) > static_cast<std::size_t>(MaxNameLength)) {
    return DosErrorFromErrno(ENAMETOOLONG);
  }
  Of(result).matchAll = std::strcmp(namePart, "*.*") == 0;
  Of(result).literal = !Of(result).matchAll && !HasWildcard(namePart);
  if (Of(result).literal) {
    std::strcpy(Of(result).pattern, namePart);
  } else {
    BuildFnmatchPattern(namePart, Of(result).pattern);
  }
  Of(result).literalDone = false;

  if (dirLength == 0) std::strcpy(directory, ".");
  DIR* stream = opendir(directory);
  if (stream == nullptr) return OpenFailure(errno);
  Of(result).stream = stream;

  if (Of(result).literal) {
    // A plain name needs no scan of a directory that may hold many entries.
    struct stat st {};
    if (Of(result).pattern[0] == '\0' ||
        fstatat(dirfd(stream), Of(result).pattern, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      CloseStream(result);
      return ErrNoMoreFiles;
    }
    std::strcpy(result.name, Of(result).pattern);
    // The lookup has given the kind already: only a link needs a look at what it names.
    Describe(dirfd(stream), result.name, static_cast<unsigned char>(IFTODT(st.st_mode)), result);
    Of(result).literalDone = true;  // one entry at most: FindNext reports the end
    if (!SearchWants(result)) {
      CloseStream(result);
      return ErrNoMoreFiles;
    }
    return ErrNone;
  }
  return FindNext(result);
}

DosError FindNext(SearchResult& result) {
  auto* stream = static_cast<DIR*>(Of(result).stream);
  if (stream == nullptr) return ErrNoMoreFiles;
  if (Of(result).literalDone) {
    CloseStream(result);
    return ErrNoMoreFiles;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      const int err = errno;
      CloseStream(result);
      return err == 0 ? ErrNoMoreFiles : DosErrorFromErrno(err);
    }
    if (!NameMatches(result, entry->d_name)) continue;
    Describe(dirfd(stream), entry->d_name, entry->d_type, result);
    if (!SearchWants(result)) continue;
    std::strcpy(result.name, entry->d_name);  // d_name never exceeds NAME_MAX
    return ErrNone;
  }
}

DosError FindDetails(SearchResult& result) {
  auto* stream = static_cast<DIR*>(Of(result).stream);
  if (stream == nullptr) return ErrNoMoreFiles;
  struct stat st {};
  if (fstatat(dirfd(stream), result.name, &st, 0) != 0) return DosErrorFromErrno(errno);
  if ((st.st_mode & S_IWUSR) == 0) result.attribute |= AttrReadOnly;
  // The entry may have been replaced since the directory was read.
  result.regular = S_ISREG(st.st_mode);
  return ErrNone;
}

DosError OpenFound(DosFile& file, const SearchResult& result, std::uint32_t recordSize) {
  auto* stream = static_cast<DIR*>(Of(result).stream);
  if (stream == nullptr) return ErrNoMoreFiles;
  return OpenExistingIn(file, dirfd(stream), result.name, recordSize);
}

void FindClose(SearchResult& result) {
  CloseStream(result);
}

bool SearchOpen(const SearchResult& result) {
  return Of(result).stream != nullptr;
}

}  // namespace kvar
