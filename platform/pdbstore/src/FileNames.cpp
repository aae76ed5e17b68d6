// Database names as file names in the handheld folder, and the names of the
// temporaries that atomic writes leave behind when they are interrupted.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "StoreNames.h"
#include "StoreResult.h"
#include "pdbstore/HandheldCommit.h"
#include "pdbstore/PdbFile.h"
#include "posixio/PosixIo.h"

namespace pdbstore {
namespace {

// Translates database names to file names and back, and sorts the names found in a handheld folder
// into kinds by spelling alone. classifyStoreFileName tries the fixed names and prefixes first,
// then the staged forms, whose embedded database file must itself pass databaseNameFromFileName.
// removeStaleTemporaries and listDatabases list a folder and filter its names through these rules.
// No state is kept between calls.
constexpr std::string_view kSuffix = ".pdb";
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isPlainByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is never written, so never read
}

}  // namespace

std::string databaseFileName(std::string_view databaseName) {
  std::string out;
  // The worst case is three characters a byte, when every byte is escaped.
  out.reserve(databaseName.size() * 3 + kSuffix.size());
  for (size_t i = 0; i < databaseName.size(); ++i) {
    // Unsigned, because a negative char shifted right would index before kHexDigits.
    const unsigned char c = static_cast<unsigned char>(databaseName[i]);
    // A leading dot is escaped, so ".a" becomes "=2Ea.pdb"; no database file name then starts with
    // a dot, as staged names do.
    if (isPlainByte(c) && !(i == 0 && c == '.')) {
      out.push_back(char(c));
    } else {
      out.push_back('=');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0xF]);
    }
  }
  out.append(kSuffix);
  return out;
}

// Undoes databaseFileName, then encodes the result again and compares: "=41.pdb" decodes to "A",
// which is written "A.pdb", so it is refused. *name is set only on success.
bool databaseNameFromFileName(std::string_view fileName, std::string* name) {
  if (fileName.size() <= kSuffix.size() || !fileName.ends_with(kSuffix)) return false;
  const std::string_view escaped = fileName.substr(0, fileName.size() - kSuffix.size());
  std::string decoded;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '=') {
      decoded.push_back(escaped[i]);
      continue;
    }
    // Both digits must be there: in "A=4" the sign is at 1, and 1 + 2 reaches the size 3.
    if (i + 2 >= escaped.size()) return false;
    const int hi = hexValue(escaped[i + 1]);
    const int lo = hexValue(escaped[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    decoded.push_back(char(hi * 16 + lo));
    i += 2;
  }
  if (decoded.empty() || decoded.size() > kMaxNameBytes) return false;
  // Only the one spelling databaseFileName writes names a database, so that two
  // files can never claim the same name.
  if (databaseFileName(decoded) != fileName) return false;
  *name = std::move(decoded);
  return true;
}

namespace {

constexpr size_t kTagLetters = 8;

bool isTag(std::string_view text) {
  return text.size() == kTagLetters && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
}

bool isDatabaseFile(std::string_view fileName) {
  std::string name;
  return databaseNameFromFileName(fileName, &name);
}

// ".<database file>.<tag>.staged" or ".<database file>.<tag>.<crc32>.staged".
bool parseStagedName(std::string_view fileName, StoreFileName* parsed) {
  if (!fileName.starts_with('.') || !fileName.ends_with(kStagedSuffix)) return false;
  const std::string_view core = fileName.substr(1, fileName.size() - 1 - kStagedSuffix.size());
  const size_t n = core.size();
  uint32_t checksum = 0;
  // Offsets count back from the end: 8 checksum digits, a dot at n - 9, the tag from n - 17, a dot
  // at n - 18. More than 18 bytes keeps the subtractions from wrapping and leaves something for
  // the database file.
  if (n > 2 * (kTagLetters + 1) && core[n - 9] == '.' && parseHex8(core.substr(n - 8), &checksum) &&
      core[n - 18] == '.' && isTag(core.substr(n - 17, kTagLetters)) &&
      isDatabaseFile(core.substr(0, n - 18))) {
    *parsed = {StoreFileKind::Staged, std::string(core.substr(0, n - 18)), checksum};
    return true;
  }
  // The name stageDatabase first writes under, before its rename adds the checksum. The 0 stored
  // here is no checksum, so callers must go by the kind.
  if (n > kTagLetters + 1 && core[n - 9] == '.' && isTag(core.substr(n - 8)) &&
      isDatabaseFile(core.substr(0, n - 9))) {
    *parsed = {StoreFileKind::Staging, std::string(core.substr(0, n - 9)), 0};
    return true;
  }
  return false;
}

}  // namespace

// The first match wins. Staged names also contain ".pdb.", so they are tried before Temporary, the
// kind removeStaleTemporaries deletes. parseStagedName fills parsed only when it succeeds, so a
// failed try leaves nothing behind.
StoreFileName classifyStoreFileName(std::string_view fileName) {
  StoreFileName parsed;
  if (fileName == kCommitJournalName) {
    parsed.kind = StoreFileKind::Journal;
  } else if (fileName == kFolderLockName) {
    parsed.kind = StoreFileKind::Lock;
  } else if (fileName.starts_with(kJournalTemporaryPrefix) &&
             posixio::isAtomicTemporaryName(fileName)) {
    parsed.kind = StoreFileKind::JournalTemporary;
  } else if (fileName.starts_with(kSetAsidePrefix)) {
    parsed.kind = StoreFileKind::SetAside;
  } else if (parseStagedName(fileName, &parsed)) {
  } else if (posixio::isAtomicTemporaryName(fileName) &&
             fileName.find(".pdb.") != std::string_view::npos) {
    parsed.kind = StoreFileKind::Temporary;
  } else if (isDatabaseFile(fileName)) {
    parsed = {StoreFileKind::Database, std::string(fileName), 0};
  }
  return parsed;
}

// Must stay the mirror of parseStagedName. Nothing is checked here: databaseFile must already be
// escaped and the tag be eight lower-case letters or digits, or the name will not be recognised as
// staged.
std::string stagedFileName(const std::string& databaseFile, std::string_view tag,
                           uint32_t checksum) {
  return "." + databaseFile + "." + std::string(tag) + "." + hex8(checksum) +
         std::string(kStagedSuffix);
}

bool isTemporaryFileName(std::string_view fileName) {
  return classifyStoreFileName(fileName).kind == StoreFileKind::Temporary;
}

// Stops at the first failure, leaving earlier removals done and *removed unset. Staged files and
// journal temporaries are left to recovery.
Result removeStaleTemporaries(const std::string& dir, int* removed) {
  std::vector<std::string> names;
  const posixio::Status listed = posixio::listFolder(dir, &names);
  if (!listed.ok()) return systemFailure(listed, dir, "cannot read the folder");
  int count = 0;
  for (const std::string& name : names) {
    if (!isTemporaryFileName(name)) continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    // Only plain files: a folder or device of that name is not ours to remove.
    if (!posixio::statLink(path, &st).ok() || !S_ISREG(st.st_mode)) continue;
    const posixio::Status status = posixio::removeFile(path);
    if (!status.ok()) return systemFailure(status, path, "cannot remove a leftover temporary file");
    ++count;
  }
  if (removed != nullptr) *removed = count;
  return Result();
}

Result listDatabases(const std::string& dir, std::vector<std::string>* names) {
  std::vector<std::string> entries;
  const posixio::Status listed = posixio::listFolder(dir, &entries);
  if (!listed.ok()) return systemFailure(listed, dir, "cannot read the folder");
  std::vector<std::string> found;
  for (const std::string& fileName : entries) {
    std::string name;
    if (databaseNameFromFileName(fileName, &name)) found.push_back(std::move(name));
  }
  // Sorted by decoded name, not file name: "a b" comes before "a-b", though "a=20b.pdb" would come
  // after "a-b.pdb".
  std::sort(found.begin(), found.end());
  *names = std::move(found);
  return Result();
}

}  // namespace pdbstore
