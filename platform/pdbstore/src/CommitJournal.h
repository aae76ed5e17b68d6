// The commit journal's text (the format: HandheldCommit.cpp's opening
// comment).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pdbstore/HandheldCommit.h"

namespace pdbstore {

inline constexpr char kJournalMagic[] = "orvend-commit 1";
// Far more than any commit writes (a line is under 250 bytes).
inline constexpr size_t kMostJournalBytes = 4 << 20;

// The journal naming staged, whole, with its end line.
std::string journalText(const std::vector<StagedFile>& staged);

// Parses a journal's text: true with its entries when it is complete, false
// with *damage saying what is wrong. The end check is verified before any
// other field is read.
bool parseJournal(std::string_view text, std::vector<StagedFile>* staged, std::string* damage);

}  // namespace pdbstore
