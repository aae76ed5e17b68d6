#include "RegistryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "ByteText.h"
#include "posixio/PosixIo.h"

namespace condmgr {

namespace {

// A separate file carries the lock because saving renames a new file over the registry: a flock on
// the registry itself would stay with the replaced file, and the next process would lock the new
// one without waiting.
constexpr const char* kLockFileName = "conduits.lock";
constexpr const char* kFormatKey = "format";
constexpr const char* kConduitsKey = "conduits";
// Written into a fresh registry and compared on load. The refusal text in loadRegistry spells out
// the number 1, so both change together.
constexpr int kFormatVersion = 1;
// The registry is two levels deep (plus a text's {"hex": ...}); the JSON
// library parses, copies and frees by recursion, so a file nested far deeper
// is refused before it is parsed.
constexpr int kMaxNesting = 32;

// Keys of one entry, as they appear in the file.
constexpr const char* kCreatorKey = "creator";
constexpr const char* kTypeKey = "type";
constexpr const char* kLibraryKey = "library";
constexpr const char* kNameKey = "name";
constexpr const char* kFolderKey = "folder";
constexpr const char* kPriorityKey = "priority";

bool readWholeFile(const std::string& path, std::string* contents, bool* missing,
                   std::string* error) {
  *missing = false;
  std::string data;
  const posixio::Status status = posixio::readFile(path, &data, posixio::kSettingsLimit);
  if (status.notFound()) {
    *missing = true;
    return true;
  }
  if (!status.ok()) {
    std::string why = status.text();
    if (status.isFolder()) why = "it is a folder";
    if (status.isNotRegular()) why = "it is " + status.text();
    if (status.code() == EFBIG) {
      why = "it is larger than " + std::to_string(posixio::kSettingsLimit >> 20) +
            " MiB, more than any registry holds";
    }
    *error = "cannot read the conduit registry " + path + ": " + why +
             (status.code() == ELOOP || status.code() == EACCES ? "" : "; move it out of the way");
    return false;
  }
  *contents = std::move(data);
  return true;
}

// The deepest nesting of arrays and objects in a JSON text, counting
// brackets outside strings.
int nestingDepth(const std::string& text) {
  // In {"a":["[",{}]} the depth goes 1, 2, 3, and the quoted bracket is skipped. The escape flag
  // keeps a \" inside a string from ending it.
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

bool readInt32(const nlohmann::ordered_json& value, int32_t* out) {
  if (!value.is_number_integer()) return false;
  // The parser holds a non-negative number as unsigned. Read as int64_t, 18446744073709551615
  // would turn into -1 and pass the range check below, so this case is compared as uint64_t first.
  if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    *out = static_cast<int32_t>(v);
    return true;
  }
  const auto v = value.get<int64_t>();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  *out = static_cast<int32_t>(v);
  return true;
}

bool readTextField(const nlohmann::ordered_json& value, const char* key, std::string* out,
                   std::string* why) {
  if (!value.contains(key)) {
    *why = std::string("has no \"") + key + "\"";
    return false;
  }
  if (!decodeText(value.at(key), out)) {
    *why = std::string("has a \"") + key + "\" that is not a text";
    return false;
  }
  return true;
}

bool readNumberField(const nlohmann::ordered_json& value, const char* key, int32_t* out,
                     std::string* why) {
  if (!value.contains(key)) {
    *why = std::string("has no \"") + key + "\"";
    return false;
  }
  if (!readInt32(value.at(key), out)) {
    *why = std::string("has a \"") + key + "\" that is not a 32-bit integer";
    return false;
  }
  return true;
}

}  // namespace

int32_t HomeLock::acquire(const std::string& home, std::string* error) {
  const std::string path = home + "/" + kLockFileName;
  if (const posixio::Status opened =
          posixio::openFile(path, O_RDWR | O_CREAT, 0644, &fd_);
      !opened.ok()) {
    *error = "cannot open the conduit registry's lock file " + path + ": " + opened.text();
    return kCmErrRegistryWrite;
  }
  if (const posixio::Status locked = posixio::lockFile(fd_.get(), LOCK_EX); !locked.ok()) {
    *error = "cannot lock " + path + ": " + locked.text();
    return kCmErrRegistryWrite;
  }
  return kCmOk;
}

bool homeExists(const std::string& home) {
  struct stat st;
  // Only not-found counts as absent. A plain file in the place of the folder gives true, so that a
  // later step can report the real error.
  return !posixio::statFile(home, &st).notFound();
}

int32_t ensureHome(const std::string& home, std::string* error) {
  if (home.empty()) {
    *error = "the HotSync home is an empty path";
    return kCmErrRegistryWrite;
  }
  std::string failedAt;
  const posixio::Status status = posixio::makeDirectories(home, &failedAt);
  if (status.code() == ENOTDIR && failedAt == home) {
    *error = "the HotSync home " + home + " is not a folder";
    return kCmErrRegistryWrite;
  }
  if (!status.ok()) {
    *error = "cannot create the HotSync home " + failedAt + ": " + status.text();
    return kCmErrRegistryWrite;
  }
  return kCmOk;
}

nlohmann::ordered_json entryToJson(const ConduitEntry& entry) {
  return nlohmann::ordered_json{
      {kCreatorKey, encodeText(entry.creator)},     {kTypeKey, entry.conduitType},
      {kLibraryKey, encodeText(entry.libraryPath)}, {kNameKey, encodeText(entry.name)},
      {kFolderKey, encodeText(entry.folderName)},   {kPriorityKey, entry.priority}};
}

bool parseEntry(const nlohmann::ordered_json& value, ConduitEntry* entry, std::string* why) {
  if (!value.is_object()) {
    *why = "is not an object";
    return false;
  }
  ConduitEntry e;
  // The && chain stops at the first bad field, so *why describes that one and a later check cannot
  // overwrite it.
  bool ok = readTextField(value, kCreatorKey, &e.creator, why) &&
            readNumberField(value, kTypeKey, &e.conduitType, why) &&
            readTextField(value, kLibraryKey, &e.libraryPath, why) &&
            readTextField(value, kNameKey, &e.name, why) &&
            readTextField(value, kFolderKey, &e.folderName, why) &&
            readNumberField(value, kPriorityKey, &e.priority, why);
  if (ok && e.creator.size() != 4) {
    *why = "has a creator ID that is not four characters";
    ok = false;
  }
  if (ok) *entry = std::move(e);
  return ok;
}

int32_t loadRegistry(const std::string& home, nlohmann::ordered_json* doc, std::string* error) {
  const std::string path = registryPath(home);
  std::string contents;
  bool missing = false;
  if (!readWholeFile(path, &contents, &missing, error)) return kCmErrRegistryUnreadable;
  if (missing) {
    *doc = nlohmann::ordered_json{{kFormatKey, kFormatVersion},
                                  {kConduitsKey, nlohmann::ordered_json::array()}};
    return kCmOk;
  }
  if (nestingDepth(contents) > kMaxNesting) {
    *error = "the conduit registry " + path + " is nested too deeply to be a registry";
    return kCmErrRegistryUnreadable;
  }
  nlohmann::ordered_json parsed;
  try {
    parsed = nlohmann::ordered_json::parse(contents);
  } catch (const nlohmann::ordered_json::parse_error& e) {
    *error = "the conduit registry " + path + " is not valid JSON: " + e.what();
    return kCmErrRegistryUnreadable;
  }
  const std::string shape = "the conduit registry " + path + " ";
  // The order matters: operator[] on this non-const value would insert a missing key, so contains
  // runs first.
  if (!parsed.is_object() || !parsed.contains(kConduitsKey) || !parsed[kConduitsKey].is_array()) {
    *error = shape + "is not an object with a \"conduits\" list";
    return kCmErrRegistryUnreadable;
  }
  // A file without a format key is accepted.
  if (parsed.contains(kFormatKey) && parsed[kFormatKey] != kFormatVersion) {
    *error = shape + "has a format other than 1 (written by a newer version?)";
    return kCmErrRegistryUnreadable;
  }
  const nlohmann::ordered_json& conduits = parsed[kConduitsKey];
  // Each entry is parsed here only as a check and then dropped. The caller gets the document
  // itself, so keys that parseEntry does not look at stay in it.
  for (size_t i = 0; i < conduits.size(); ++i) {
    ConduitEntry entry;
    std::string why;
    if (!parseEntry(conduits[i], &entry, &why)) {
      *error = shape + "is damaged: conduit " + std::to_string(i + 1) + " " + why;
      return kCmErrRegistryUnreadable;
    }
  }
  *doc = std::move(parsed);
  return kCmOk;
}

int32_t saveRegistry(const std::string& home, const nlohmann::ordered_json& doc,
                     std::string* error) {
  const std::string path = registryPath(home);
  const std::string data = doc.dump(2) + "\n";
  posixio::AtomicWriteFailure failed;
  // A failure to create the temporary file points at the folder, so that message names home; the
  // other reported failures name the registry file.
  const posixio::Status status = posixio::writeFileAtomic(path, data, {}, &failed);
  // A registry that is in place but whose folder could not be flushed has
  // been written as far as this file system allows.
  if (!status.ok() && failed.step != posixio::AtomicStep::FlushFolder) {
    *error = failed.step == posixio::AtomicStep::CreateTemporary
                 ? "cannot create a temporary file in " + home + ": " + status.text()
                 : "cannot write the conduit registry " + path + ": " + status.text();
    return kCmErrRegistryWrite;
  }
  return kCmOk;
}

}  // namespace condmgr
