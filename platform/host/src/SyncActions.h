// The sync actions, each with one name that every command accepts and shows:
// "desktop-overwrites-handheld" is sync type 3 for --sync-type, entry 1 of
// the action dialog for --choose, and "Desktop overwrites handheld" on screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ConduitLibrary.h"
#include "Preferences.h"

namespace host {

struct SyncAction {
  int32_t syncType;
  const char* name;   // "desktop-overwrites-handheld"
  const char* title;  // "Desktop overwrites handheld"
};

// The sync types a HotSync can run: 0, 1, 2, 3 and 6, in that order.
const std::vector<SyncAction>& syncActions();
// The action of a sync type, or null for a type the host does not know.
const SyncAction* findSyncAction(int32_t syncType);

// "Desktop overwrites handheld" for 3, "sync type 9" for an unknown type.
std::string syncTypeName(int32_t syncType);
// "Desktop overwrites handheld (desktop-overwrites-handheld)".
std::string describeSyncType(int32_t syncType);

// --sync-type: one of the names, or one of the legacy sync type numbers 0, 1,
// 2, 3, 6. Returns the sync type, or none with *error listing what is accepted.
std::optional<int32_t> parseSyncType(const std::string& text, std::string* error);
// --choose: the name of an action the dialog offers, or the legacy number of
// its entry (0 to 3, as the dialog numbers them; 3 is do-nothing there, not
// desktop-overwrites-handheld). Returns the entry's index, or none with
// *error listing what is accepted.
std::optional<int32_t> parseDialogChoice(const std::string& text, std::string* error);
// "synchronize, desktop-overwrites-handheld, ...": the dialog's actions.
std::string dialogChoices();
// "0 synchronize, 1 desktop-overwrites-handheld, ...": the dialog's entries.
std::string legacyDialogNumbers();
// "synchronize, slow-synchronize, ...": every action a sync can run.
std::string syncTypeChoices();
// "0 synchronize, 1 slow-synchronize, ...": the sync types' numbers.
std::string legacySyncTypeNumbers();

// Where a sync's action for a conduit comes from.
enum class ActionSource { ConduitDefault, UserDefault, NextSync, CommandLine };
// "the conduit's default", "your default", "the next-sync choice", "--sync-type".
const char* actionSourceText(ActionSource source);
// "conduit-default", "user-default", "next-sync", "command-line".
const char* actionSourceName(ActionSource source);

// The sync type a sync uses for a conduit: the next-sync choice, else the
// user's default, else the conduit's default action. *source says which;
// none with *error when the conduit cannot say its default.
std::optional<int32_t> chooseSyncType(const ConduitPreference& preference,
                                      const ConduitLibrary& library, ActionSource* source,
                                      std::string* error);

}  // namespace host
