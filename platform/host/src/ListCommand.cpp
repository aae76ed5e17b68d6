// hotsync list: the registered conduits, as the next sync will run them.
#include <iostream>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "ElfSection.h"
#include "SyncLog.h"
#include "codepage/CodePage.h"

namespace host {
namespace {

// Gathers what is known of each registered conduit into a listing, then prints the listings as
// aligned text or as one JSON document. The listing is filled from the registration entry, the
// opened library, a section of the library file and the user's preferences. Both outputs take the
// next action from the same helper, so they agree on it. A library that will not open is listed
// with its error and does not stop the others, but the exit status then reports failure.
constexpr char kVersionSection[] = ".conduit_version";

// What the list says of one registered conduit.
struct ConduitListing {
  // Not owned: points into the vector that runList holds, which must neither change nor go before
  // the listings have been printed.
  const condmgr::ConduitEntry* entry = nullptr;
  std::string loadError;  // the library cannot be loaded: nothing below is known
  std::string name;       // UTF-8
  uint32_t version = 0;
  // Empty when the library gave no default; conduitDefaultError is then shown in its place.
  std::optional<int32_t> conduitDefault;
  std::string conduitDefaultError;
  ConduitPreference preference;
  std::vector<std::pair<std::string, std::string>> versionResource;
  std::string versionResourceError;
  // Known even when the library cannot be loaded, as it comes from the registration alone.
  std::string folder;
};

ConduitListing describeConduit(const HostContext& context, const condmgr::ConduitEntry& entry,
                               const Preferences& preferences) {
  ConduitListing listing;
  listing.entry = &entry;
  // Set before the library is opened, because the early return below must leave it filled for the
  // JSON of a broken conduit.
  listing.folder = context.userDir() + entry.folderName + "/";
  ConduitLibrary library;
  if (!library.open(entry.libraryPath, &listing.loadError)) return listing;
  listing.name = codepage::ansiToUtf8(library.name());
  listing.version = library.version();
  listing.conduitDefault = library.defaultAction(&listing.conduitDefaultError);
  listing.preference = preferences.find(entry.creator);
  std::string section;
  // A failure here does not make the conduit broken: loadError stays empty, and the version pairs
  // are merely absent.
  if (readElfSection(entry.libraryPath, kVersionSection, &section, &listing.versionResourceError)) {
    listing.versionResource = parseVersionPairs(section);
  }
  return listing;
}

// The action the user's default gives, else the conduit's.
std::optional<int32_t> defaultAction(const ConduitListing& c) {
  // Tests whether a choice is present, not its value, so a stored action of 0 still overrides the
  // conduit's.
  return c.preference.permanent ? c.preference.permanent : c.conduitDefault;
}

// A choice for the next sync comes first, then the user's lasting default, then the conduit's own.
// With nextSync 2, permanent empty and conduitDefault 0, the result is 2.
std::optional<int32_t> nextAction(const ConduitListing& c) {
  return c.preference.nextSync ? c.preference.nextSync : defaultAction(c);
}

// Pads so that values line up: "version" has 7 characters and gets 10 spaces. A name of 17 or more
// gets one space, which also keeps the unsigned subtraction from wrapping.
void printField(const std::string& name, const std::string& value) {
  std::cout << "  " << name << ":" << std::string(name.size() < 17 ? 17 - name.size() : 1, ' ')
            << value << "\n";
}

void printListing(const ConduitListing& c) {
  const condmgr::ConduitEntry& entry = *c.entry;
  if (!c.loadError.empty()) {
    std::cout << entry.creator << "  " << entry.name << "  BROKEN: " << c.loadError << "\n";
    printField("library", entry.libraryPath);
    return;
  }
  std::cout << entry.creator << "  " << c.name << "\n";
  printField("version", formatConduitVersion(c.version) + " (" + std::to_string(c.version) + ")");
  const std::optional<int32_t> byDefault = defaultAction(c);
  printField("default action",
             byDefault ? describeSyncType(*byDefault) +
                             (c.preference.permanent ? ", set by you" : ", the conduit's own")
                       : c.conduitDefaultError);
  printField("pending choice", c.preference.nextSync
                                   ? describeSyncType(*c.preference.nextSync) + ", next sync only"
                                   : std::string("none"));
  // Can hold an action even when the default action above showed an error, since a pending choice
  // needs no default.
  const std::optional<int32_t> next = nextAction(c);
  printField("next sync", next ? describeSyncType(*next) : c.conduitDefaultError);
  printField("priority", std::to_string(entry.priority));
  printField("library", entry.libraryPath);
  printField("folder", c.folder);
  if (!c.versionResourceError.empty()) {
    printField("version resource", "none (" + c.versionResourceError + ")");
  }
  for (const auto& [key, value] : c.versionResource) printField(key, value);
}

// An absent action becomes JSON null, so its key stays in the document and readers can tell "not
// set" from an action numbered 0.
nlohmann::ordered_json actionJson(std::optional<int32_t> syncType) {
  if (!syncType) return nullptr;
  const SyncAction* action = findSyncAction(*syncType);
  return {{"syncType", *syncType},
          {"name", action != nullptr ? action->name : nullptr},
          {"title", syncTypeName(*syncType)}};
}

nlohmann::ordered_json listingJson(const ConduitListing& c) {
  const condmgr::ConduitEntry& entry = *c.entry;
  nlohmann::ordered_json doc = {{"creator", entry.creator},
                                {"registeredName", entry.name},
                                {"priority", entry.priority},
                                {"library", entry.libraryPath},
                                {"folder", c.folder}};
  // Readers must check for "broken" first: such an object ends here, without the keys that need
  // the loaded library.
  if (!c.loadError.empty()) {
    doc["broken"] = c.loadError;
    return doc;
  }
  doc["name"] = c.name;
  doc["version"] = {{"number", c.version}, {"text", formatConduitVersion(c.version)}};
  doc["conduitDefault"] = actionJson(c.conduitDefault);
  if (!c.conduitDefault) doc["conduitDefaultError"] = c.conduitDefaultError;
  doc["userDefault"] = actionJson(c.preference.permanent);
  doc["pendingChoice"] = actionJson(c.preference.nextSync);
  doc["nextSync"] = actionJson(nextAction(c));
  // Starts as an object so that a conduit with no version pairs gives {} and not null. A repeated
  // key keeps its last value here, while the text prints each pair.
  nlohmann::ordered_json resource = nlohmann::ordered_json::object();
  for (const auto& [key, value] : c.versionResource) resource[key] = value;
  doc["versionResource"] = resource;
  return doc;
}

}  // namespace

int runList(const GlobalOptions& global, bool json) {
  HostContext context;
  std::vector<condmgr::ConduitEntry> conduits;
  if (int rc = openHome(global, &context, &conduits, UserFolder::Leave); rc != kExitOk) return rc;
  Preferences preferences;
  if (int rc = loadPreferences(context, &preferences); rc != kExitOk) return rc;
  bool anyBroken = false;
  std::vector<ConduitListing> listings;
  for (const condmgr::ConduitEntry& entry : conduits) {
    listings.push_back(describeConduit(context, entry, preferences));
    // Keeps an earlier failure while the loop goes on, so one broken library among three still
    // lists all three.
    anyBroken = anyBroken || !listings.back().loadError.empty();
  }
  if (json) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const ConduitListing& listing : listings) items.push_back(listingJson(listing));
    nlohmann::ordered_json doc = {{"format", kListFormat},
                                  {"home", context.home},
                                  {"user", context.user},
                                  {"conduits", items}};
    std::cout << dumpJson(doc);
  } else if (conduits.empty()) {
    std::cout << "No conduits are registered in " << context.home << ".\n";
  } else {
    for (const ConduitListing& listing : listings) printListing(listing);
  }
  return anyBroken ? kExitFailed : kExitOk;
}

}  // namespace host
