/*
 * Translates between sync type numbers, command-line names, screen titles and dialog entries, and
 * picks the action a conduit runs under. One table, built by syncActions(), is searched in order
 * by the lookups, and the texts that list accepted choices are built from it too. The dialog has
 * its own title array, so its entries are joined to the table by equal titles. The parsers try a
 * number first, then a name, and put the accepted choices in the error.
 */
#include "SyncActions.h"

#include <cstring>

#include "desktopui/HotSyncActionDlg.h"

namespace host {
namespace {

// A whole decimal number without sign or blanks, or none.
std::optional<int32_t> plainNumber(const std::string& text) {
  // Nine digits at most keep the sum below within int32_t: 999999999 fits, while ten digits could
  // overflow. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

const SyncAction* findByName(const std::string& name) {
  for (const SyncAction& action : syncActions()) {
    if (name == action.name) return &action;
  }
  return nullptr;
}

}  // namespace

const std::vector<SyncAction>& syncActions() {
  // Built at the first call and never changed afterwards, so the pointers the lookups return stay
  // valid until the process exits. A title must match its dialog entry byte for byte, or the two
  // are no longer joined.
  static const std::vector<SyncAction> actions = {
      {kSyncTypeFast, "synchronize", "Synchronize the files"},
      {kSyncTypeSlow, "slow-synchronize", "Synchronize the files (slow)"},
      {kSyncTypeHandheldOverwritesDesktop, "handheld-overwrites-desktop",
       "Handheld overwrites desktop"},
      {kSyncTypeDesktopOverwritesHandheld, "desktop-overwrites-handheld",
       "Desktop overwrites handheld"},
      {kSyncTypeDoNothing, "do-nothing", "Do nothing"},
  };
  return actions;
}

const SyncAction* findSyncAction(int32_t syncType) {
  for (const SyncAction& action : syncActions()) {
    if (action.syncType == syncType) return &action;
  }
  return nullptr;
}

std::string syncTypeName(int32_t syncType) {
  const SyncAction* action = findSyncAction(syncType);
  return action != nullptr ? action->title : "sync type " + std::to_string(syncType);
}

std::string describeSyncType(int32_t syncType) {
  const SyncAction* action = findSyncAction(syncType);
  if (action == nullptr) return syncTypeName(syncType);
  return std::string(action->title) + " (" + action->name + ")";
}

std::string syncTypeChoices() {
  std::string text;
  for (const SyncAction& action : syncActions()) {
    text += (text.empty() ? "" : ", ") + std::string(action.name);
  }
  return text;
}

std::string legacySyncTypeNumbers() {
  std::string text;
  for (const SyncAction& action : syncActions()) {
    text += (text.empty() ? "" : ", ") + std::to_string(action.syncType) + " " + action.name;
  }
  return text;
}

namespace {

// The name of the action the dialog's entry i offers: the action of the same
// title.
const char* dialogEntryName(int i) {
  for (const SyncAction& action : syncActions()) {
    if (std::strcmp(action.title, desktopui::kActionNames[i]) == 0) return action.name;
  }
  // Keeps the lists printable when an entry's title matches no action; such an entry can then be
  // chosen by number only.
  return "?";
}

}  // namespace

std::string dialogChoices() {
  std::string text;
  for (int i = 0; i < desktopui::kActionCount; ++i) {
    text += (text.empty() ? "" : ", ") + std::string(dialogEntryName(i));
  }
  return text;
}

std::string legacyDialogNumbers() {
  std::string text;
  for (int i = 0; i < desktopui::kActionCount; ++i) {
    // The number is the entry's position in the dialog, not a sync type:
    // desktop-overwrites-handheld is 1 here and 3 in legacySyncTypeNumbers().
    text += (text.empty() ? "" : ", ") + std::to_string(i) + " " + dialogEntryName(i);
  }
  return text;
}

std::optional<int32_t> parseSyncType(const std::string& text, std::string* error) {
  if (std::optional<int32_t> number = plainNumber(text);
      number && findSyncAction(*number) != nullptr) {
    return number;
  }
  if (const SyncAction* action = findByName(text)) return action->syncType;
  *error = "\"" + text + "\" is not an action (one of " + syncTypeChoices() +
           "; the legacy sync type numbers are " + legacySyncTypeNumbers() + ")";
  return std::nullopt;
}

std::optional<int32_t> parseDialogChoice(const std::string& text, std::string* error) {
  std::optional<int32_t> number = plainNumber(text);
  // Needs no lower bound, since plainNumber() accepts no sign.
  if (number && *number < desktopui::kActionCount) return number;
  if (const SyncAction* action = findByName(text)) {
    // Goes from name to title to index. An action whose title the dialog lacks finds no index and
    // ends in the error below.
    for (int i = 0; i < desktopui::kActionCount; ++i) {
      if (std::strcmp(action->title, desktopui::kActionNames[i]) == 0) return i;
    }
  }
  *error = "\"" + text + "\" is not an action of the dialog (one of " + dialogChoices() +
           "; the legacy dialog numbers are " + legacyDialogNumbers() + ")";
  return std::nullopt;
}

namespace {

struct SourceWords {
  ActionSource source;
  const char* text;  // for people
  const char* name;  // for programs
};
constexpr SourceWords kSourceWords[] = {
    {ActionSource::ConduitDefault, "the conduit's default", "conduit-default"},
    {ActionSource::UserDefault, "your default", "user-default"},
    {ActionSource::NextSync, "the next-sync choice", "next-sync"},
    {ActionSource::CommandLine, "--sync-type", "command-line"},
};

const SourceWords& wordsOf(ActionSource source) {
  for (const SourceWords& words : kSourceWords) {
    if (words.source == source) return words;
  }
  // Reached only by a value outside the enumerators, since each of the four has its row.
  return kSourceWords[0];
}

}  // namespace

const char* actionSourceText(ActionSource source) { return wordsOf(source).text; }

const char* actionSourceName(ActionSource source) { return wordsOf(source).name; }

std::optional<int32_t> chooseSyncType(const ConduitPreference& preference,
                                      const ConduitLibrary& library, ActionSource* source,
                                      std::string* error) {
  // Tests whether a choice is present, not its value, so sync type 0 counts as one. The choice is
  // not used up here: syncConduit() clears it once the conduit has run.
  if (preference.nextSync) {
    *source = ActionSource::NextSync;
    return preference.nextSync;
  }
  if (preference.permanent) {
    *source = ActionSource::UserDefault;
    return preference.permanent;
  }
  *source = ActionSource::ConduitDefault;
  // The source is already set, so it names the conduit's default even when this returns none.
  return library.defaultAction(error);
}

}  // namespace host
