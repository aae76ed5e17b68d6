/*
 * Copies the bytes of one named section out of an ELF64 file, and splits a section of Key=Value
 * entries into pairs. The whole file is read into memory first, so every later check compares an
 * offset with bytes already in hand. From there the path runs from the file header to the section
 * table, then the section name table, then section by section until a name matches. Before readAt
 * copies anything, a range check must have passed, because readAt checks nothing itself.
 */
#include "ElfSection.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string_view>

#include "posixio/PosixIo.h"

namespace host {
namespace {

constexpr size_t kMaxLibrarySize = size_t(1) << 30;  // larger is not a conduit library

bool readWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  posixio::UniqueFd fd;
  struct stat st;
  posixio::Status status = posixio::openRegularFile(path, &fd, &st);
  // A folder or other non-regular file passes this test on purpose: the next one gives it the same
  // message as a file over 1 GiB.
  if (!status.ok() && !status.isFolder() && !status.isNotRegular()) {
    *error = "cannot open " + path + ": " + status.text();
    return false;
  }
  if (!status.ok() || size_t(st.st_size) > kMaxLibrarySize) {
    *error = "cannot read " + path + ": not a regular file of a usable size";
    return false;
  }
  std::string read;
  read.reserve(size_t(st.st_size) + 1);
  status = posixio::readAll(fd.get(), &read);
  if (!status.ok()) {
    *error = "cannot read " + path + ": " + status.text();
    return false;
  }
  *bytes = std::move(read);
  return true;
}

// True when [offset, offset + count * each) lies inside a file of size bytes.
bool fits(uint64_t offset, uint64_t count, uint64_t each, uint64_t size) {
  // Testing offset first keeps size - offset from wrapping, and dividing instead of multiplying
  // keeps a huge count from overflowing. With size 100, offset 40 and each 64, 60 / 64 is 0, so a
  // count of 1 is refused.
  if (offset > size) return false;
  if (each != 0 && count > (size - offset) / each) return false;
  return true;
}

template <class T>
T readAt(const std::string& bytes, uint64_t offset) {
  // Copied rather than cast, since an offset taken from the file need not be aligned for T.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

}  // namespace

// A check before each field of the file is trusted: the complexity is the
// number of fields read.
bool readElfSection(const std::string& path, const std::string& name, std::string* contents,
                    std::string* error) {
  std::string file;
  if (!readWholeFile(path, &file, error)) return false;
  auto fail = [&](const std::string& why) {
    *error = path + ": " + why;
    return false;
  };
  if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    return fail("not an ELF file");
  }
  const auto header = readAt<Elf64_Ehdr>(file, 0);
  // readAt copies fields without swapping bytes, so the file must have the byte order of the
  // machine running this.
  const unsigned char ownData =
      (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? ELFDATA2LSB : ELFDATA2MSB;
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ownData) {
    return fail("not a 64-bit ELF file of this machine's byte order");
  }
  if (header.e_shoff == 0) return fail("no section table");
  if (header.e_shentsize != sizeof(Elf64_Shdr)) return fail("unexpected section header size");
  // Only the first entry is checked here, because the real count may have to be read from it; the
  // whole table is checked once the count is known.
  if (!fits(header.e_shoff, 1, sizeof(Elf64_Shdr), file.size())) {
    return fail("section table lies outside the file");
  }
  // Counts too large for the header live in the first section header.
  const auto first = readAt<Elf64_Shdr>(file, header.e_shoff);
  uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
  uint64_t namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
  if (!fits(header.e_shoff, count, sizeof(Elf64_Shdr), file.size())) {
    return fail("section table lies outside the file");
  }
  // This also ends a table whose count came out as 0, since no index is below it.
  if (namesIndex >= count) return fail("bad section name table index");
  auto section = [&](uint64_t i) {
    return readAt<Elf64_Shdr>(file, header.e_shoff + i * sizeof(Elf64_Shdr));
  };
  const Elf64_Shdr names = section(namesIndex);
  if (names.sh_type == SHT_NOBITS || !fits(names.sh_offset, names.sh_size, 1, file.size())) {
    return fail("section name table lies outside the file");
  }
  for (uint64_t i = 0; i < count; ++i) {
    const Elf64_Shdr s = section(i);
    if (s.sh_name >= names.sh_size) continue;
    const char* start = file.data() + names.sh_offset + s.sh_name;
    size_t room = size_t(names.sh_size - s.sh_name);
    size_t length = strnlen(start, room);
    // A length equal to room means no terminating zero before the table's end, so such a name
    // matches nothing.
    if (length == room || std::string_view(start, length) != name) continue;
    // A section of this type occupies no bytes in the file, so its offset is not checked and the
    // result is success with empty contents.
    if (s.sh_type == SHT_NOBITS) {
      contents->clear();
      return true;
    }
    if (!fits(s.sh_offset, s.sh_size, 1, file.size())) {
      return fail("section " + name + " lies outside the file");
    }
    contents->assign(file, size_t(s.sh_offset), size_t(s.sh_size));
    return true;
  }
  return fail("no section " + name);
}

std::vector<std::pair<std::string, std::string>> parseVersionPairs(const std::string& section) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::istringstream in(section);
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    // Only the first '=' splits, so "A=b=c" gives "A" and "b=c".
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    pairs.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return pairs;
}

}  // namespace host
