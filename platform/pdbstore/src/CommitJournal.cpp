// The commit journal's text: written whole, and read back believing nothing
// before its end check matches and every field after (HandheldCommit.cpp's
// opening comment gives the format).
#include "CommitJournal.h"

#include <charconv>
#include <set>

#include "Crc32.h"
#include "StoreNames.h"

namespace pdbstore {

std::string journalText(const std::vector<StagedFile>& staged) {
  std::string text = std::string(kJournalMagic) + "\n";
  for (const StagedFile& s : staged) {
    text += "staged " + s.stagedName + " " + s.fileName + " " + std::to_string(s.size) + " " +
            hex8(s.checksum) + "\n";
  }
  return text + "end " + std::to_string(staged.size()) + " " + hex8(crc32(text)) + "\n";
}

namespace {

// The fields of a line, apart by single blanks; none may be empty.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t blank = line.find(' ');
    fields.push_back(line.substr(0, blank));
    if (fields.back().empty()) return {};
    if (blank == std::string_view::npos) return fields;
    line.remove_prefix(blank + 1);
  }
}

// Decimal digits as written by std::to_string (no sign, no leading zero), at
// most most.
bool parseCount(std::string_view text, uint64_t most, uint64_t* value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size() && *value <= most;
}

// One "staged" line; false when any field is not what a commit writes.
bool parseStagedLine(std::string_view line, StagedFile* s) {
  const std::vector<std::string_view> f = fieldsOf(line);
  if (f.size() != 5 || f[0] != "staged") return false;
  const StoreFileName staged = classifyStoreFileName(f[1]);
  const StoreFileName file = classifyStoreFileName(f[2]);
  // A database image is at most 4 GiB (readPdbFile).
  if ((staged.kind != StoreFileKind::Staged && staged.kind != StoreFileKind::Staging) ||
      file.kind != StoreFileKind::Database || staged.databaseFile != file.databaseFile ||
      !parseCount(f[3], UINT32_MAX, &s->size) || !parseHex8(f[4], &s->checksum) ||
      (staged.kind == StoreFileKind::Staged && staged.checksum != s->checksum)) {
    return false;
  }
  s->stagedName = f[1];
  s->fileName = f[2];
  return true;
}

}  // namespace

// Parses a journal's text: true with its entries when it is complete, false
// with *damage saying what is wrong. The end check is verified before any
// other field is read.
bool parseJournal(std::string_view text, std::vector<StagedFile>* staged, std::string* damage) {
  if (text.size() < 2 || text.back() != '\n') {
    *damage = "it does not end with a whole line";
    return false;
  }
  const size_t endLine = text.rfind('\n', text.size() - 2) + 1;  // 0 when there is one line
  const std::string_view body = text.substr(0, endLine);
  const std::vector<std::string_view> end = fieldsOf(text.substr(endLine, text.size() - 1 - endLine));
  uint64_t count = 0;
  uint32_t check = 0;
  if (end.size() != 3 || end[0] != "end" || !parseCount(end[1], kMostJournalBytes, &count) ||
      !parseHex8(end[2], &check)) {
    *damage = "its last line is not its end line";
    return false;
  }
  if (check != crc32(body)) {
    *damage = "its end check does not match";
    return false;
  }
  std::vector<StagedFile> entries;
  std::set<std::string> files;
  size_t at = 0;
  for (size_t lineNumber = 1; at < body.size(); ++lineNumber) {
    const size_t next = body.find('\n', at);
    const std::string_view line = body.substr(at, next - at);
    at = next + 1;
    if (lineNumber == 1) {
      if (line != kJournalMagic) {
        *damage = "it does not start with \"" + std::string(kJournalMagic) + "\"";
        return false;
      }
      continue;
    }
    StagedFile s;
    if (!parseStagedLine(line, &s) || !files.insert(s.fileName).second) {
      *damage = "line " + std::to_string(lineNumber) + " is not a staged file of this folder";
      return false;
    }
    entries.push_back(std::move(s));
  }
  if (entries.empty() && body.empty()) {
    *damage = "it has no first line";
    return false;
  }
  if (count != entries.size()) {
    *damage = "its end line counts " + std::to_string(count) + " staged files, not " +
              std::to_string(entries.size());
    return false;
  }
  *staged = std::move(entries);
  return true;
}

}  // namespace pdbstore
