// The hotsync program's commands. Each returns the program's exit code and
// prints its own messages ("hotsync: ..." on standard error for failures).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ConduitLibrary.h"
#include "HostContext.h"
#include "Preferences.h"
#include "SyncActions.h"
#include "condmgr/ConduitManager.h"

namespace host {

enum : int {
  kExitOk = 0,
  kExitFailed = 1,  // the work ran and something in it failed
  kExitUsage = 2,   // the command could not start: bad input, home, registry, lock
};

struct GlobalOptions {
  std::string home;
  std::string user;
};

struct SyncOptions {
  std::string handheld;
  std::optional<int32_t> syncType;
  std::vector<std::string> faults;
  bool trace = false;
  bool json = false;  // the outcome as one JSON document instead of the log
  // An interrupted HotSync that cannot be finished is set aside, not refused.
  bool discardInterrupted = false;
  // A damaged database file is kept aside and its database made anew.
  bool setAsideDamaged = false;
  // Runs the conduits but keeps nothing: prints what the sync would change.
  bool dryRun = false;
  bool quiet = false;   // the report: error entries and outcome lines only
  bool colour = false;  // the report in colour (--color, on a terminal)
  // Any warning in a model file keeps nothing, as a failed sync does (the
  // user's stored choice unless one of them is given).
  bool strict = false;
  bool noStrict = false;
};

struct LogOptions {
  std::optional<size_t> last;  // --last N: the last N syncs kept, with their times
  bool json = false;
  bool all = false;     // every entry, none collapsed
  bool colour = false;  // --color, on a terminal
};

struct ConfigureOptions {
  std::string creator;  // empty: only the user's own choices below
  // Makes the user's syncs strict, or not, from now on (--strict, --no-strict).
  std::optional<bool> strict;
  std::optional<int32_t> choose;  // the dialog entry's index
  bool setDefault = false;
};

// hotsync models: the Orvend conduit's model list.
enum class ModelsAction { List, Add, Remove, Check };
struct ModelsOptions {
  ModelsAction action = ModelsAction::List;
  std::vector<std::string> items;  // add: files; remove: files or line numbers
  bool force = false;              // add: files with errors too
  bool json = false;               // list, check
  bool strict = false;             // check: a warning fails too
  bool quiet = false;              // check: the findings only
  bool colour = false;             // add, check: the findings in colour (--color)
};

int runList(const GlobalOptions& global, bool json);
int runModels(const GlobalOptions& global, const ModelsOptions& options);
int runSync(const GlobalOptions& global, const SyncOptions& options);
int runConfigure(const GlobalOptions& global, const ConfigureOptions& options);
int runLog(const GlobalOptions& global, const LogOptions& options);
int runShow(const std::string& path, bool json);

// Shared by the commands.

// "hotsync: message" on standard error. The first message is kept for the
// JSON error object that a command which could not start prints (see
// firstError).
void printError(const std::string& message);
// The first message printError printed (or noteError noted), or empty.
const std::string& firstError();
// Keeps message as firstError when there is none yet; prints nothing.
void noteError(const std::string& message);

// The context and the registry, or kExitUsage after saying what failed.
// With UserFolder::Make and a conduit registered, makes the user's folder and
// says on standard error when it is new.
int openHome(const GlobalOptions& global, HostContext* context,
             std::vector<condmgr::ConduitEntry>* conduits, UserFolder folder);

// The user's preferences, or kExitUsage after saying what failed.
int loadPreferences(const HostContext& context, Preferences* preferences);

// A UTF-8 message as the log's Windows-1252 text.
std::string toAnsi(const std::string& utf8);

}  // namespace host
