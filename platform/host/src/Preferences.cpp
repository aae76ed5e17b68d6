/*
 * Reads the preferences file into members and writes them back as JSON. load must come first: it
 * resets the members and sets the path and text that save relies on. save builds the whole file
 * anew from the members, so a key that load does not take up is not written again.
 */
#include "Preferences.h"

#include <nlohmann/json.hpp>

#include "HostContext.h"
#include "posixio/PosixIo.h"

namespace host {
namespace {

std::optional<int32_t> readChoice(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  // An absent value, or one that is not an integer (3.0, "3", null), counts as no choice, not as
  // an error.
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int32_t>();
}

}  // namespace

bool Preferences::load(const std::string& path, std::string* error) {
  path_ = path;
  conduits_.clear();
  strict_ = false;
  loadedText_.reset();
  std::string text;
  bool missing = false;
  // A missing file succeeds with the defaults set above; loadedText_ stays unset, so a later save
  // does write.
  if (!readTextFile(path, posixio::kSettingsLimit, &text, &missing, error)) return missing;
  loadedText_ = text;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *error = path + ": not a preferences file (not a JSON object)";
    return false;
  }
  if (auto strict = doc.find("strict"); strict != doc.end()) {
    if (!strict->is_boolean()) {
      *error = path + ": \"strict\" is not true or false";
      return false;
    }
    strict_ = strict->get<bool>();
  }
  auto conduits = doc.find("conduits");
  if (conduits == doc.end()) return true;
  if (!conduits->is_object()) {
    *error = path + ": \"conduits\" is not an object";
    return false;
  }
  for (const auto& [creator, value] : conduits->items()) {
    if (!value.is_object()) continue;
    ConduitPreference& preference = conduits_[creator];
    preference.permanent = readChoice(value, "permanent");
    preference.nextSync = readChoice(value, "nextSync");
  }
  return true;
}

bool Preferences::save(std::string* error) const {
  nlohmann::json conduits = nlohmann::json::object();
  for (const auto& [creator, preference] : conduits_) {
    nlohmann::json entry = nlohmann::json::object();
    if (preference.permanent) entry["permanent"] = *preference.permanent;
    if (preference.nextSync) entry["nextSync"] = *preference.nextSync;
    // of() makes an entry on mere access; one without a choice is left out, so that access alone
    // does not change the file.
    if (!entry.empty()) conduits[creator] = entry;
  }
  nlohmann::json doc = {{"conduits", conduits}};
  if (strict_) doc["strict"] = true;
  // Creator IDs are registry text: never let a byte that is not UTF-8 stop
  // the write.
  std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Object keys come out sorted, so the order in which choices were made cannot make the text
  // differ.
  if (loadedText_ == text) return true;
  return writeFileAtomic(path_, text, error);
}

ConduitPreference Preferences::find(const std::string& creator) const {
  auto it = conduits_.find(creator);
  return it != conduits_.end() ? it->second : ConduitPreference{};
}

}  // namespace host
