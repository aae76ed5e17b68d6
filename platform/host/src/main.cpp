// hotsync: the desktop's HotSync Manager. Runs HotSyncs of the registered
// conduits against a handheld folder, lets the user choose each conduit's
// sync action, and shows the log and the handheld's databases.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "Commands.h"

int main(int argc, char** argv) {
  using namespace host;
  CLI::App app{"hotsync: runs HotSyncs of the registered conduits and shows what they did"};
  app.require_subcommand(1);
  app.fallthrough();
  GlobalOptions global;
  app.add_option("--home", global.home,
                 "HotSync home (default: $HOTSYNC_HOME, else ~/.local/share/hotsync)");
  app.add_option("--user", global.user, "HotSync user (default: $HOTSYNC_USER, else your login)");

  CLI::App* list = app.add_subcommand("list", "Show the registered conduits in priority order");

  SyncOptions sync;
  CLI::App* syncCommand = app.add_subcommand("sync", "Run one HotSync of every registered conduit");
  syncCommand->add_option("--handheld", sync.handheld,
                          "Handheld folder (default: HOME/USER/handheld/)");
  syncCommand->add_option("--sync-type", sync.syncType,
                          "Sync type for every conduit (0 sync, 1 slow sync, 2 handheld "
                          "overwrites desktop, 3 desktop overwrites handheld, 6 do nothing)");
  syncCommand->add_option("--fail", sync.faults,
                          "Fault plan, e.g. open:Orvend-Th03=16388 or write:Orvend-Th02=1 "
                          "(repeatable)");
  syncCommand->add_flag("--trace", sync.trace,
                        "Let the conduits' output through to the terminal instead of "
                        "HOME/USER/HotSync-trace.log");

  ConfigureOptions configure;
  CLI::App* configureCommand =
      app.add_subcommand("configure", "Choose a conduit's sync action through its dialog");
  configureCommand->add_option("creator", configure.creator, "The conduit's creator ID")
      ->required();
  configureCommand
      ->add_option("--choose", configure.choose,
                   "Answer the dialog with action N: 0 synchronize, 1 desktop overwrites "
                   "handheld, 2 handheld overwrites desktop, 3 do nothing")
      ->check(CLI::Range(0, 3));
  configureCommand->add_flag("--set-default", configure.setDefault,
                             "Answer the dialog with \"Set as default\" ticked");

  bool logJson = false;
  CLI::App* logCommand = app.add_subcommand("log", "Show the last HotSync's log");
  logCommand->add_flag("--json", logJson, "One JSON object a line");

  std::string showPath;
  bool showJson = false;
  CLI::App* showCommand =
      app.add_subcommand("show", "Show a .pdb file, or every database of a handheld folder");
  showCommand->add_option("path", showPath, "A .pdb file or a handheld folder")->required();
  showCommand->add_flag("--json", showJson, "One JSON object per database");

  // CLI11 would only say that a command is required; name the word instead.
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--home" || word == "--user") {
      ++i;
      continue;
    }
    if (word.empty() || word[0] == '-') continue;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands({}))
      known = known || command->check_name(word);
    if (!known) {
      printError("unknown command \"" + word + "\" (commands: list, sync, configure, log, show)");
      return kExitUsage;
    }
    break;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitUsage;
  }
  try {
    if (*list) return runList(global);
    if (*syncCommand) return runSync(global, sync);
    if (*configureCommand) return runConfigure(global, configure);
    if (*logCommand) return runLog(global, logJson);
    if (*showCommand) return runShow(showPath, showJson);
  } catch (const std::exception& e) {
    printError(std::string("unexpected failure: ") + e.what());
    return kExitFailed;
  }
  return kExitUsage;
}
