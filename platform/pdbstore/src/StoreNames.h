// The pieces of the names the store gives its own files in a handheld
// folder, and the checksum text they and the commit journal carry: written
// by the commit, told apart by classifyStoreFileName.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pdbstore {

// ".<database file>.<tag>[.<crc32>].staged"
inline constexpr std::string_view kStagedSuffix = ".staged";
// "<prefix><tag>.tmp", renamed to kCommitJournalName once written.
inline constexpr std::string_view kJournalTemporaryPrefix = ".orvend-commit.journal.";

// A CRC-32 as 8 lower-case hex digits.
inline std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Exactly 8 lower-case hex digits, as hex8 writes them.
inline bool parseHex8(std::string_view text, uint32_t* value) {
  if (text.size() != 8) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return std::from_chars(text.data(), text.data() + text.size(), *value, 16).ec == std::errc();
}

}  // namespace pdbstore
