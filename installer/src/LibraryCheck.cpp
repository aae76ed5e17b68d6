#include "installer/LibraryCheck.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include "RegularFile.h"
#include "codepage/CodePage.h"

namespace installer {
namespace {

constexpr const char* kConduitExports[] = {"GetConduitName", "GetConduitVersion", "GetConduitInfo",
                                           "OpenConduit", "ConfigureConduit"};
constexpr uint64_t kMaxLibrarySize = uint64_t(1) << 30;  // larger is not a conduit library

// [offset, offset + count * each) inside a file of size bytes.
bool fits(uint64_t offset, uint64_t count, uint64_t each, uint64_t size) {
  // Dividing the space left avoids the overflow that count * each could cause, and the first test
  // keeps size - offset from wrapping. With size 100, offset 40 and each 24, 60 / 24 gives 2, so a
  // count of 2 fits and 3 does not.
  return offset <= size && (each == 0 || count <= (size - offset) / each);
}

template <class T>
T readAt(const std::string& bytes, uint64_t offset) {
  // Copied out because an offset in the file need not be aligned for T. The caller must have
  // checked the range.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Reads size bytes of fd into *bytes; the errno of a failed read, else 0.
int readExactly(int fd, size_t size, std::string* bytes) {
  bytes->resize(size);
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // shorter than it was a moment ago
    done += size_t(n);
  }
  return 0;
}

// The names of the functions an ELF64 shared library of this machine's byte
// order defines in its dynamic symbol table, or false with *why.
bool definedFunctions(const std::string& file, std::set<std::string>* names, std::string* why) {
  const unsigned char ownData =
      (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? ELFDATA2LSB : ELFDATA2MSB;
  if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    *why = "it is not a shared library (not an ELF file)";
    return false;
  }
  const auto header = readAt<Elf64_Ehdr>(file, 0);
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ownData ||
      header.e_shentsize != sizeof(Elf64_Shdr) ||
      !fits(header.e_shoff, header.e_shnum, sizeof(Elf64_Shdr), file.size())) {
    *why = "it is not a 64-bit shared library of this machine";
    return false;
  }
  auto section = [&](uint64_t i) {
    return readAt<Elf64_Shdr>(file, header.e_shoff + i * sizeof(Elf64_Shdr));
  };
  for (uint64_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    // For a dynamic symbol table, sh_link is the section index of its string table.
    if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum) continue;
    const Elf64_Shdr strings = section(symbols.sh_link);
    if (!fits(symbols.sh_offset, symbols.sh_size / sizeof(Elf64_Sym), sizeof(Elf64_Sym),
              file.size()) ||
        !fits(strings.sh_offset, strings.sh_size, 1, file.size())) {
      break;
    }
    for (uint64_t s = 0; s < symbols.sh_size / sizeof(Elf64_Sym); ++s) {
      const auto symbol = readAt<Elf64_Sym>(file, symbols.sh_offset + s * sizeof(Elf64_Sym));
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      // An undefined symbol is one the library imports, and a local one cannot be looked up from
      // outside, so neither counts as an export.
      if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
          (binding != STB_GLOBAL && binding != STB_WEAK) || symbol.st_name >= strings.sh_size) {
        continue;
      }
      const char* start = file.data() + strings.sh_offset + symbol.st_name;
      // The length stops at the end of the string table even when the last name lacks its
      // terminator.
      names->emplace(start, strnlen(start, size_t(strings.sh_size - symbol.st_name)));
    }
    // Succeeds even with no names collected; the caller then reports every export as missing.
    return true;
  }
  *why = "it has no dynamic symbol table";
  return false;
}

}  // namespace

std::string conduitLibraryProblem(const std::string& path) {
  const std::string shown = codepage::quotedWhenInvisible(path);
  // The quotes show where the path ends; say what to look for as well.
  const std::string hint = shown == path ? ""
                           : path.front() == ' ' || path.back() == ' '
                               ? " (the path begins or ends with a blank)"
                               : " (the path holds a character that cannot be seen)";
  struct stat st;
  bool notRegular = false;
  const int fd = openRegularFd(path.c_str(), &st, &notRegular);
  if (notRegular) return shown + " is not a regular file";
  if (fd < 0) return shown + ": " + std::strerror(errno) + hint;
  const bool tooLarge = uint64_t(st.st_size) > kMaxLibrarySize;
  std::string file;
  const int readError = tooLarge ? 0 : readExactly(fd, size_t(st.st_size), &file);
  ::close(fd);
  if (tooLarge) return shown + " is too large to be a conduit library";
  if (readError != 0) return shown + " cannot be read: " + std::strerror(readError);
  std::set<std::string> defined;
  std::string why;
  if (!definedFunctions(file, &defined, &why)) return shown + ": " + why;
  std::string missing;
  for (const char* name : kConduitExports) {
    if (defined.count(name) == 0) missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  if (!missing.empty()) return shown + " does not export " + missing;
  return "";
}

}  // namespace installer
