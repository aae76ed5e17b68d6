// The version resource read straight from the conduit library's file, and
// files that are not what they claim to be.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>

#include "ElfSection.h"
#include "orvend/Version.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// The file and product versions are the project's version.
TEST(ElfSection, ReadsTheConduitVersionResource) {
  std::string section, error;
  ASSERT_TRUE(host::readElfSection(CONDUIT_LIBRARY, ".conduit_version", &section, &error)) << error;
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Comparing an ordered list checks the order of the pairs too, and fails on an extra or repeated
  // name.
  EXPECT_EQ(host::parseVersionPairs(section),
            (Pairs{{"FileVersion", ORVEND_VERSION},
                   {"ProductVersion", ORVEND_VERSION},
                   {"FileDescription", "orvendsync DLL"},
                   {"InternalName", "orvendsync"},
                   {"OriginalFilename", "orvendsync.DLL"},
                   {"ProductName", "orvendsync Dynamic Link Library"}}));
}

// Each damaged image is refused with the reason, never read past its end.
TEST(ElfSection, RefusesDamagedFiles) {
  const std::string library = readFile(CONDUIT_LIBRARY);
  // withHeader copies a whole header out of the image and back, so the library must be at least
  // that long.
  ASSERT_GT(library.size(), sizeof(Elf64_Ehdr));
  // Gives a copy of the library whose ELF header was edited by change. The header goes through a
  // local variable and memcpy because a string's bytes need not be aligned for Elf64_Ehdr.
  auto withHeader = [&](auto change) {
    std::string image = library;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    change(header);
    std::memcpy(image.data(), &header, sizeof header);
    return image;
  };
  // reason is a part of the expected message. The 200-byte cut keeps the 64-byte header, so the
  // section table is what falls outside. An offset of ~0 - 8 wraps when a table size is added:
  // with 64 bytes it gives 55, which a check on the plain sum would accept.
  struct Case {
    const char* what;
    std::string image;
    const char* reason;
  } cases[] = {
      {"empty", "", "not an ELF file"},
      {"text", "this is not a library\n", "not an ELF file"},
      {"cut after the header", library.substr(0, 200), "outside the file"},
      {"32-bit class", withHeader([](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = ELFCLASS32; }),
       "not a 64-bit ELF file"},
      {"section count too large", withHeader([](Elf64_Ehdr& h) { h.e_shnum = 0xFFF0; }),
       "outside the file"},
      {"section table offset past the end",
       withHeader([](Elf64_Ehdr& h) { h.e_shoff = ~uint64_t(0) - 8; }), "outside the file"},
      {"name table index too large", withHeader([](Elf64_Ehdr& h) { h.e_shstrndx = 0xFEFF; }),
       "bad section name table index"},
  };
  const testsupport::TempFolder folder("orvend-elf");
  const std::string path = folder.file("image.so");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path, c.image);
    // Fresh strings in each round, so a message left from the last case cannot match.
    std::string section, error;
    EXPECT_FALSE(host::readElfSection(path, ".conduit_version", &section, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(ElfSection, LibraryWithoutTheSectionOrMissingFile) {
  std::string section, error;
  EXPECT_FALSE(host::readElfSection(OTHER_LIBRARY, ".conduit_version", &section, &error));
  EXPECT_NE(error.find("no section .conduit_version"), std::string::npos) << error;
  // A file that cannot be opened gets its own message, apart from a library that opens but lacks
  // the section.
  EXPECT_FALSE(host::readElfSection("/nonexistent/lib.so", ".conduit_version", &section, &error));
  EXPECT_NE(error.find("cannot open /nonexistent/lib.so"), std::string::npos) << error;
}

}  // namespace
