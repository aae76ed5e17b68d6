// Database names as file names in the handheld folder, and the names of the
// temporaries that atomic writes leave behind when they are interrupted.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "StoreResult.h"
#include "pdbstore/PdbFile.h"
#include "posixio/PosixIo.h"

namespace pdbstore {
namespace {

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
  out.reserve(databaseName.size() * 3 + kSuffix.size());
  for (size_t i = 0; i < databaseName.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(databaseName[i]);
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

bool databaseNameFromFileName(std::string_view fileName, std::string* name) {
  if (fileName.size() <= kSuffix.size() || !fileName.ends_with(kSuffix)) return false;
  const std::string_view escaped = fileName.substr(0, fileName.size() - kSuffix.size());
  std::string decoded;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '=') {
      decoded.push_back(escaped[i]);
      continue;
    }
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

bool isTemporaryFileName(std::string_view fileName) {
  return posixio::isAtomicTemporaryName(fileName);
}

Result removeStaleTemporaries(const std::string& dir, int* removed) {
  std::vector<std::string> names;
  const posixio::Status listed = posixio::listFolder(dir, &names);
  if (!listed.ok()) return systemFailure(listed, dir, "cannot read the folder");
  int count = 0;
  for (const std::string& name : names) {
    if (!isTemporaryFileName(name) || name.find(".pdb.") == std::string::npos) continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    // Only plain files: a folder or device of that name is not ours to remove.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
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
  std::sort(found.begin(), found.end());
  *names = std::move(found);
  return Result();
}

}  // namespace pdbstore
