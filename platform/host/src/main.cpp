// hotsync: the desktop's HotSync Manager. Runs HotSyncs of the registered
// conduits against a handheld folder, lets the user choose each conduit's
// sync action, and shows the log and the handheld's databases.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "HelpFormat.h"
#include "SyncLog.h"
#include "jsonerror/TerminalColour.h"
#include "jsonerror/UsageText.h"
#include "orvend/Version.h"
#include "posixio/StandardOutput.h"

namespace {

using namespace host;

// What each command's exit status means, for its --help.
const char kProgramExitText[] =
    "Exit status:\n"
    "  0    the command did what was asked (a HotSync: every conduit succeeded\n"
    "       and logged no error)\n"
    "  1    the work ran, but part of it failed (a HotSync: a conduit failed or\n"
    "       logged errors, so some models may not have reached the handheld)\n"
    "  2    the command could not start: bad usage, home, user, registry or\n"
    "       handheld; or what it shows could not be written to standard output\n"
    "  130  a HotSync was interrupted (Ctrl-C, SIGINT)\n"
    "  143  a HotSync was terminated (SIGTERM)\n"
    "Each command's --help says what its statuses mean.";
// The statuses for a lost report follow from *outputFailure in runCommandLine: a real sync sets it
// to kExitFailed, while a dry run leaves it at kExitUsage. A change to that rule has to be made in
// this text too.
const char kSyncExitText[] =
    "Exit status:\n"
    "  0    every conduit succeeded and logged no error entry\n"
    "  1    the HotSync ran, but a conduit failed or logged errors (some models\n"
    "       may not have reached the handheld), or its record could not be kept,\n"
    "       or its report could not be written to standard output; when a conduit\n"
    "       failed or a database could not be written, nothing of the HotSync was\n"
    "       kept: the handheld is as it was\n"
    "  2    it could not start: bad usage, home, user, registry, preferences, or\n"
    "       a handheld that is in use or unusable\n"
    "  130  interrupted (Ctrl-C, SIGINT): nothing it wrote was kept\n"
    "  143  terminated (SIGTERM): nothing it wrote was kept\n"
    "Warnings in model files do not change the status, but with --strict (or\n"
    "hotsync configure --strict) a warning keeps nothing and the status is 1.\n"
    "With --dry-run, the status the HotSync would have had (nothing is kept), but 2\n"
    "when its report cannot be written to standard output.";
const char kListExitText[] =
    "Exit status:\n"
    "  0    listed\n"
    "  1    listed, but a registered library cannot be loaded (its entry says why)\n"
    "  2    bad usage, or the home, user, registry or preferences cannot be used,\n"
    "       or standard output cannot be written";
// Output lost after an action was stored counts as a partial failure here, because runCommandLine
// sets *outputFailure to kExitFailed for configure before it runs.
const char kConfigureExitText[] =
    "Exit status:\n"
    "  0    the chosen action was stored\n"
    "  1    nothing was stored: the dialog was cancelled or had no terminal, or\n"
    "       the conduit's library or the preferences failed; or the action was\n"
    "       stored, but standard output could not be written\n"
    "  2    bad usage, an unknown creator ID, or the home, user, registry or\n"
    "       preferences cannot be used";
const char kLogExitText[] =
    "Exit status:\n"
    "  0    shown\n"
    "  1    no HotSync has run yet for the user, or its record cannot be read, or\n"
    "       the last HotSync's record is missing (it could not be kept)\n"
    "  2    bad usage, or the home or user cannot be used, or standard output\n"
    "       cannot be written";
// Shared by the models command and its four actions, so it has to describe the outcomes of
// listing, adding, removing and checking together.
const char kModelsExitText[] =
    "Exit status:\n"
    "  0    done: listed, added, removed; check: no error was found\n"
    "  1    nothing was changed: a file to add has errors (without --force), a\n"
    "       line to remove is not there, or the list is in a form that cannot\n"
    "       be written back exactly; check: an error was found (with --strict,\n"
    "       also a warning); or the list could not be read or written\n"
    "  2    bad usage, or the home, user or registry cannot be used, or no\n"
    "       conduit Orvd is registered";
const char kShowExitText[] =
    "Exit status:\n"
    "  0    shown\n"
    "  1    a file cannot be read or is not a Palm database (the others are shown)\n"
    "  2    bad usage, or standard output cannot be written";

// The long options of the program and all its commands, for naming what an
// unknown option abbreviates.
std::vector<std::string> longOptions(const CLI::App& app) {
  // The names come out depth first: the options of app itself, then those of its commands in turn,
  // down to the actions of models. A name declared in several places, such as --json, appears once
  // for each of them.
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    // CLI11 stores long names without their dashes, so they are put back to match what a user
    // types. Positionals such as FILE have no long name and add nothing.
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  // The empty filter asks CLI11 for the declared subcommands. The overload without an argument
  // returns those found by a parse, which would be none here when knownCommandGiven calls this
  // before app.parse.
  for (const CLI::App* command : app.get_subcommands({})) {
    for (std::string& name : longOptions(*command)) names.push_back(std::move(name));
  }
  return names;
}

// Every error message begins with the program's name.
std::string failureMessage(const CLI::App* app, const CLI::Error& e) {
  // Words the command line has no place for are named as the other programs
  // name them (CLI11 says "The following argument(s) was/were not expected: WORD...").
  const std::string text = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr
                               ? jsonerror::unexpectedWordsError(e.what(), longOptions(*app))
                               : jsonerror::plainParserText(e.what());
  // CLI11 prints the string returned below by itself, so the text is noted here and not printed.
  // The noted form lacks the program's name and the advice about --help.
  noteError(text);
  return "hotsync: " + text + "\nRun with --help for more information.\n";
}

// "list, sync, configure, log, show"
std::string commandNames(const CLI::App& app) {
  // Names keep the order of declaration, and the same function serves both levels: given the
  // models command, it yields "list, add, remove, check".
  std::string names;
  for (const CLI::App* command : app.get_subcommands({})) {
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  return names;
}

// A count of HotSyncs to show: digits only, at least 1; a count beyond the
// history shows all of it.
bool parseHistoryCount(const std::string& text, std::optional<size_t>* count) {
  // The order of the tests matters: nine characters at most and digits alone mean that std::stoul
  // can neither throw nor overflow, since 999999999 fits in 32 bits. The digit test also turns
  // away "-1" and " 5", which std::stoul would accept. "007" counts as 7, while "0" and "000" are
  // refused, and *count keeps its value on a refusal.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::stoul(text) == 0) {
    return false;
  }
  *count = std::stoul(text);
  return true;
}

// Tells whether a word before the command is one of the program's own options, so that
// knownCommandGiven does not report it as unknown. Options with a value are matched here in their
// "--home=DIR" form; the caller handles "--home DIR" itself, because it must also step over the
// value. A new program option has to be added here, and in the caller too if it takes a value.
bool isProgramOption(const std::string& word) {
  return word == "-h" || word == "--help" || word == "-V" || word == "--version" ||
         word.rfind("--home=", 0) == 0 || word.rfind("--color=", 0) == 0 ||
         word.rfind("--user=", 0) == 0;
}

// A command of commands (models) names its own: CLI11 would only say "A
// subcommand is required".
bool knownActionGiven(const CLI::App& command, int next, int argc, char** argv) {
  // next is the index of the word after the command. A command without actions of its own passes
  // at once, and its remaining words are left to the parser.
  const std::vector<const CLI::App*> actions = command.get_subcommands({});
  if (actions.empty()) return true;
  for (int i = next; i < argc; ++i) {
    const std::string word = argv[i];
    // A request for help goes to the parser, which answers it even though no action was given.
    // Words are judged from left to right, so in "models foo --help" the unknown foo is reported
    // first.
    if (word == "-h" || word == "--help") return true;
    if (word.empty() || word[0] == '-') continue;
    for (const CLI::App* action : actions) {
      if (action->check_name(word)) return true;
    }
    printError(command.get_name() + ": unknown command \"" + word + "\" (its commands: " +
               commandNames(command) + ")");
    return false;
  }
  // Reached when no word after the command could be an action: "hotsync models" alone prints
  // "models: give one of its commands: list, add, remove, check".
  printError(command.get_name() + ": give one of its commands: " + commandNames(command));
  return false;
}

// CLI11 would only say that a command is required; name the word instead,
// be it an unknown command or, with no command, an unknown option.
bool knownCommandGiven(const CLI::App& app, int argc, char** argv) {
  // The first unknown option is remembered instead of reported at once: if a known command
  // follows, the parser reports the option in its own pass.
  std::string unknownOption;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // These options take the next word as their value, so it must not be looked up as a command:
    // in "--user list sync", list is the user's name and sync is the command.
    if (word == "--home" || word == "--user" || word == "--color") {
      ++i;
      continue;
    }
    if (word.empty() || word[0] == '-') {
      if (unknownOption.empty() && !word.empty() && !isProgramOption(word)) unknownOption = word;
      continue;
    }
    for (const CLI::App* command : app.get_subcommands({})) {
      // The first command found settles the matter; the words after it are examined just for a
      // command that has actions.
      if (command->check_name(word)) return knownActionGiven(*command, i + 1, argc, argv);
    }
    // After an unknown option, a word may be its value ("--hom DIR list").
    if (!unknownOption.empty()) break;
    // Here the word cannot be an unknown option's value, so it is a mistyped command: "hotsync
    // lst" is answered with lst and the names of the commands.
    printError("unknown command \"" + word + "\" (commands: " + commandNames(app) + ")");
    return false;
  }
  // No command and nothing unknown, as in "hotsync" or "hotsync --help": the parser prints the
  // help or the version, or says that a command is required.
  if (unknownOption.empty()) return true;
  // For "--hom DIR list", --hom was remembered and DIR ended the loop, so the message is about
  // --hom and not about DIR. The long options are passed along so that the message can name what
  // it abbreviates.
  printError(jsonerror::unexpectedWords({unknownOption}, longOptions(app)) +
             "\nRun with --help for more information.");
  return false;
}

// Runs the command line; *outputFailure is the status for an output that
// cannot be written, by what the command changed before it printed.
// Long and branchy by nature: every command and option is declared here, in
// one list, which --help, the completion and the man pages are checked against.
int runCommandLine(int argc, char** argv, int* outputFailure) {
  // CLI11 keeps references to the variables bound below and fills them during app.parse, so they
  // must stay alive in this function until the parse is over.
  CLI::App app{"hotsync: runs HotSyncs of the registered conduits and shows what they did",
               "hotsync"};
  // Subcommands copy the formatter, the fallthrough setting and the failure message from their
  // parent when they are added, so these calls have to come before the first add_subcommand.
  app.formatter(std::make_shared<HelpFormatter>());
  app.require_subcommand(1);
  // Lets an option that a command does not know be taken by the program, so that "hotsync sync
  // --home DIR" works like "hotsync --home DIR sync".
  app.fallthrough();
  app.failure_message(failureMessage);
  app.set_version_flag("-V,--version", std::string("hotsync ") + ORVEND_VERSION,
                       "Print the version and exit");
  app.footer(kProgramExitText);
  GlobalOptions global;
  app.add_option("--home", global.home,
                 "HotSync home, holding all that hotsync keeps (default: $HOTSYNC_HOME, else "
                 "the XDG folders, see FILES in hotsync(1))")
      ->type_name("DIR");
  app.add_option("--user", global.user, "HotSync user (default: $HOTSYNC_USER, else your login)")
      ->type_name("NAME");
  // Kept as plain text and converted after the parse, so that a wrong word gets the message of
  // colourWhenError. Without the option, "auto" goes through the same conversion.
  std::string colourWord = "auto";
  app.add_option("--color", colourWord,
                 "Colour errors, warnings and outcomes: auto (on a terminal, unless NO_COLOR "
                 "is set; the default), always or never")
      ->type_name("WHEN");

  bool listJson = false;
  CLI::App* list = app.add_subcommand("list", "Show the registered conduits in priority order");
  list->add_flag("--json", listJson, "Print the list as one JSON document");
  list->footer(kListExitText);

  SyncOptions sync;
  std::string syncType;
  CLI::App* syncCommand = app.add_subcommand("sync", "Run one HotSync of every registered conduit");
  syncCommand
      ->add_option("--handheld", sync.handheld, "Handheld folder (default: HOME/USER/handheld/)")
      ->type_name("DIR");
  // The option is kept so that its count can tell after the parse whether it was given. An empty
  // ACTION is then judged like any other word instead of passing for an absent option.
  CLI::Option* syncTypeOption =
      syncCommand
          ->add_option("--sync-type", syncType,
                       "Run every conduit under ACTION: " + syncTypeChoices() +
                           " (or its legacy sync type number, see hotsync(1))")
          ->type_name("ACTION");
  syncCommand
      ->add_option("--fail", sync.faults,
                   "For conduit developers, a fault plan: make Sync Manager calls fail, "
                   "OP[:DATABASE][#N]=CODE, e.g. open:Orvend-Th03=16388 (repeatable)")
      ->type_name("PLAN");
  syncCommand->add_flag("--discard-interrupted", sync.discardInterrupted,
                        "When an interrupted HotSync cannot be finished, set it aside in the "
                        "handheld and sync anew, instead of refusing to start");
  CLI::Option* traceOption = syncCommand->add_flag(
      "--trace", sync.trace,
      "Show what the conduits print on the terminal instead of in the trace file");
  syncCommand->add_flag("--set-aside-damaged", sync.setAsideDamaged,
                        "Take a damaged database file as missing, so that the conduit makes the "
                        "database anew; the file is kept beside it as FILE.damaged");
  CLI::Option* strictOption = syncCommand->add_flag(
      "--strict", sync.strict,
      "Treat any warning in a model file as an error: keep nothing of the HotSync, as for a "
      "failed one, and exit 1 (hotsync configure --strict makes it your default)");
  // The exclusion makes the parser refuse --strict together with --no-strict, so runSync is not
  // handed both flags set.
  syncCommand->add_flag("--no-strict", sync.noStrict,
                        "Tell warnings but keep the HotSync, whatever your default")
      ->excludes(strictOption);
  syncCommand->add_flag("-q,--quiet", sync.quiet,
                        "Print only the log's error entries and the outcome lines");
  syncCommand->add_flag("-n,--dry-run", sync.dryRun,
                        "Run the conduits but keep nothing (handheld, log, history and "
                        "preferences stay as they are); print what the HotSync would change");
  // The document must be all that standard output holds.
  syncCommand
      ->add_flag("--json", sync.json,
                 "Print the outcome as one JSON document instead of the log (not with --trace)")
      ->excludes(traceOption);
  syncCommand->footer(kSyncExitText);

  ConfigureOptions configure;
  std::string choose;
  CLI::App* configureCommand =
      app.add_subcommand("configure", "Choose a conduit's sync action through its dialog");
  // Not declared as required, because changing the strict default needs no conduit. The check
  // after the parse decides when CREATOR may be left out.
  configureCommand->add_option(
      "CREATOR", configure.creator,
      "The conduit's creator ID (Orvd); not needed with --strict or --no-strict alone");
  bool strictDefault = false;
  bool noStrictDefault = false;
  CLI::Option* strictDefaultOption = configureCommand->add_flag(
      "--strict", strictDefault,
      "Make your HotSyncs strict from now on: a warning in a model file keeps nothing");
  configureCommand
      ->add_flag("--no-strict", noStrictDefault,
                 "Make your HotSyncs not strict from now on (as at first): warnings are told")
      ->excludes(strictDefaultOption);
  CLI::Option* chooseOption =
      configureCommand
          ->add_option("--choose", choose,
                       "Answer the dialog with ACTION: " + dialogChoices() +
                           " (or its legacy dialog number, see hotsync(1))")
          ->type_name("ACTION");
  configureCommand->add_flag("--set-default", configure.setDefault,
                             "Answer the dialog with \"Set as default\" ticked");
  configureCommand->footer(kConfigureExitText);

  LogOptions logOptions;
  // Read as text, not as a number, so that parseHistoryCount sets the rules and the error message
  // can quote exactly what was typed.
  std::string last;
  CLI::App* logCommand = app.add_subcommand("log", "Show the log of the last HotSync, or more");
  CLI::Option* lastOption =
      logCommand
          ->add_option("--last", last,
                       "Show the last N HotSyncs kept (up to " + std::to_string(kHistoryLength) +
                           "), oldest first, each with its times")
          ->type_name("N");
  logCommand->add_flag("--all", logOptions.all,
                       "Show every entry: none of many alike is left out of the text");
  logCommand->add_flag("--json", logOptions.json,
                       "Print the HotSyncs' records as one JSON document");
  logCommand->footer(kLogExitText);

  // One set of options serves the four actions: list and check both write models.json, add and
  // remove both write models.items. This works because one action is parsed per run, as
  // require_subcommand(1) below demands.
  ModelsOptions models;
  CLI::App* modelsCommand = app.add_subcommand(
      "models", "Show, change or check the Orvend model list");
  modelsCommand->require_subcommand(1);
  modelsCommand->footer(kModelsExitText);
  CLI::App* modelsList =
      modelsCommand->add_subcommand("list", "Show the lines, each with its file's state");
  modelsList->add_flag("--json", models.json, "Print the lines as one JSON document");
  CLI::App* modelsAdd = modelsCommand->add_subcommand(
      "add", "Add model descriptions at the end of the list");
  modelsAdd->add_option("FILE", models.items, "A model description")->required();
  modelsAdd->add_flag("-f,--force", models.force,
                      "Add a file all the same when the check finds errors in it");
  CLI::App* modelsRemove =
      modelsCommand->add_subcommand("remove", "Remove lines, by path or line number");
  modelsRemove->add_option("LINE", models.items, "A path in the list, or a line number")
      ->required();
  CLI::App* modelsCheck = modelsCommand->add_subcommand(
      "check", "Check the list and its files (orvend-check --list)");
  modelsCheck->add_flag("--json", models.json, "Write the findings as one JSON document");
  modelsCheck->add_flag("--strict", models.strict, "Exit with 1 on a warning too");
  modelsCheck->add_flag("-q,--quiet", models.quiet, "Write the findings only");
  for (CLI::App* command : {modelsList, modelsAdd, modelsRemove, modelsCheck}) {
    command->footer(kModelsExitText);
  }

  std::string showPath;
  bool showJson = false;
  CLI::App* showCommand =
      app.add_subcommand("show", "Show a .pdb file or every database of a handheld folder");
  showCommand->add_option("PATH", showPath, "A .pdb file or a handheld folder")->required();
  showCommand->add_flag("--json", showJson, "Print the databases as one JSON document");
  showCommand->footer(kShowExitText);

  // Must stand after the last declaration, since it looks words up among the declared commands,
  // and before the parse, whose own message would not name the wrong word.
  if (!knownCommandGiven(app, argc, argv)) return kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as exceptions too, with code 0, and exit prints their
    // text. Its other codes are numbers of its own, so they are folded into kExitUsage to keep to
    // the documented statuses.
    int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitUsage;
  }
  std::string error;
  // The assignment inside the condition is intended: it runs when the option was given, and an
  // empty result means that the word was not understood, with the reason in error. Without the
  // option, sync.syncType keeps its initial state.
  if (syncTypeOption->count() > 0 && !(sync.syncType = parseSyncType(syncType, &error))) {
    printError("--sync-type: " + error);
    return kExitUsage;
  }
  if (chooseOption->count() > 0 && !(configure.choose = parseDialogChoice(choose, &error))) {
    printError("--choose: " + error);
    return kExitUsage;
  }
  jsonerror::ColourWhen colourWhen = jsonerror::ColourWhen::Auto;
  if (!jsonerror::parseColourWhen(colourWord, &colourWhen)) {
    printError(jsonerror::colourWhenError(colourWord));
    return kExitUsage;
  }
  // The colour decision is made once, for standard output, and shared by the commands that take
  // one. Their output sent to a file is therefore judged by that file and not by the terminal the
  // command was typed on.
  sync.colour = logOptions.colour = models.colour =
      jsonerror::colourFor(colourWhen, STDOUT_FILENO);
  if (lastOption->count() > 0 && !parseHistoryCount(last, &logOptions.last)) {
    printError("--last: \"" + last + "\" is not a count of HotSyncs: give a whole number, 1 or more");
    return kExitUsage;
  }
  // The two flags exclude each other, so strictDefault alone carries the answer: --strict stores
  // true and --no-strict stores false. With neither, the field is left untouched, which the next
  // check reads as no strictness asked for.
  if (strictDefault || noStrictDefault) configure.strict = strictDefault;
  // CREATOR may be missing when a strictness flag is the whole request. --choose and --set-default
  // answer a conduit's dialog, so "configure --strict --set-default" still needs to know which
  // conduit.
  if (*configureCommand && configure.creator.empty() &&
      (!configure.strict || chooseOption->count() > 0 || configure.setDefault)) {
    printError("configure: CREATOR is required (the conduit's creator ID, such as Orvd)");
    return kExitUsage;
  }
  // A sync or a stored action is done whatever becomes of its report: the
  // report's loss is a part that failed, not a command that could not run.
  // A dry run changes nothing: its report is all it does.
  if ((*syncCommand && !sync.dryRun) || *configureCommand) *outputFailure = kExitFailed;
  // The usage errors above have returned by now, with *outputFailure still at kExitUsage. From
  // here on the chosen command's status is passed through unchanged.
  try {
    if (*list) return runList(global, listJson);
    if (*syncCommand) return runSync(global, sync);
    if (*configureCommand) return runConfigure(global, configure);
    if (*logCommand) return runLog(global, logOptions);
    if (*showCommand) return runShow(showPath, showJson);
    if (*modelsCommand) {
      // The parser has made sure that one action was given, so when it is none of the three tested
      // here it must be list.
      models.action = *modelsAdd      ? ModelsAction::Add
                      : *modelsRemove ? ModelsAction::Remove
                      : *modelsCheck  ? ModelsAction::Check
                                      : ModelsAction::List;
      return runModels(global, models);
    }
  } catch (const std::exception& e) {
    // An exception can leave a command whose work has already begun, so it yields kExitFailed and
    // not the status for a command that could not start.
    printError(std::string("unexpected failure: ") + e.what());
    return kExitFailed;
  }
  // A fallback for a run in which no command was selected; require_subcommand(1) makes the parser
  // refuse such a command line earlier.
  return kExitUsage;
}

// Looks at the raw words because the parsed flags cannot be relied on here: the parse may have
// failed, or may not have been reached, when main needs the answer.
bool jsonAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--json") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the command runs, so that it is in force for whatever the command prints.
  posixio::ignoreBrokenPipes();
  // Starts as the status for commands that just show something: if their output is lost, nothing
  // was achieved. runCommandLine changes it for a real sync and for configure, which do lasting
  // work before they report.
  int outputFailure = kExitUsage;
  const int status = runCommandLine(argc, argv, &outputFailure);
  // A command asked for JSON that could not start says why in JSON too, so
  // that a program reading standard output is not left with nothing.
  if (status == kExitUsage && jsonAsked(argc, argv)) {
    // In "hotsync log --last 0 --json", the count is refused before runLog is called, so this
    // document is what standard output gets. The fixed text stands in when no error message was
    // recorded.
    std::cout << dumpJson(errorJson(
        "hotsync", firstError().empty() ? "bad usage" : firstError(), kExitUsage));
  }
  // Has to be the last step, after the JSON above, so that a failure to write that document also
  // counts towards the exit status.
  return posixio::exitStatusAfterOutput("hotsync", status, outputFailure);
}
