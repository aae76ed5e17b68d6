/*
 * Turns a command line into a check of model files and reports the outcome as text, JSON or an
 * HTML page. runCheck hands checkCommand to the JSON error wrapper; checkCommand parses the
 * arguments, runs one ModelCheck over the files in order and picks the writer. All findings lie in
 * one vector, and each FileSummary marks its own part of it as a half-open range of indexes, so
 * the vector must not be reordered or trimmed between check and report. Once a report is made, the
 * exit code comes from the summaries' counts, whatever form the report took.
 */
#include "check/CheckCommand.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "check/CheckPreview.h"
#include "check/ModelCheck.h"
#include "inspect/HtmlPreview.h"
#include "jsonerror/JsonError.h"
#include "jsonerror/TerminalColour.h"
#include "jsonerror/UsageText.h"
#include "orvend/Version.h"

namespace check {

namespace {

// "2 errors, 1 warning"
std::string counted(unsigned errors, unsigned warnings) {
  // Only a count of exactly 1 stays singular, so zero reads "0 errors".
  auto plural = [](unsigned n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
  };
  return plural(errors, "error") + ", " + plural(warnings, "warning");
}

void writeFinding(const Finding& f, bool colour, std::ostream& out) {
  out << findingLine(f, colour) << "\n";
}

// Quiet, only the findings: nothing for a file without any, no counts.
void writeText(const std::vector<Finding>& findings, const std::vector<FileSummary>& files,
               bool quiet, bool colour, std::ostream& out) {
  unsigned errors = 0;
  unsigned warnings = 0;
  for (const FileSummary& file : files) {
    // The findings of a model file are already sorted by line and column, so index order is print
    // order. A file without findings has equal bounds and prints none.
    for (size_t i = file.findingsBegin; i < file.findingsEnd; ++i) writeFinding(findings[i], colour, out);
    // The sums below can be skipped, as a quiet report returns before the totals are printed.
    if (quiet) continue;
    out << file.file << ": " << counted(file.errors, file.warnings) << "\n";
    errors += file.errors;
    warnings += file.warnings;
  }
  if (quiet) return;
  // A model list has a summary of its own, so a list with two model files checked is counted as 3
  // files.
  out << "orvend-check: " << files.size() << (files.size() == 1 ? " file, " : " files, ")
      << counted(errors, warnings) << "\n";
}

// Walks the files twice: once for the counts, once for the findings, which go into one flat array
// where each entry names its file. Notes are in that array but in neither count, so it can be
// longer than errors plus warnings.
void writeJson(const std::vector<Finding>& findings, const std::vector<FileSummary>& files,
               std::ostream& out) {
  // An ordered_json keeps its keys in the order they are first assigned, so moving an assignment
  // changes the layout of the report.
  nlohmann::ordered_json doc;
  doc["format"] = kCheckFormat;
  unsigned errors = 0;
  unsigned warnings = 0;
  doc["files"] = nlohmann::ordered_json::array();
  for (const FileSummary& file : files) {
    nlohmann::ordered_json entry;
    entry["file"] = file.file;
    entry["errors"] = file.errors;
    entry["warnings"] = file.warnings;
    doc["files"].push_back(entry);
    errors += file.errors;
    warnings += file.warnings;
  }
  // Set before the loop so that a report without findings has an empty array here, not a missing
  // key.
  doc["findings"] = nlohmann::ordered_json::array();
  for (const FileSummary& file : files) {
    for (size_t i = file.findingsBegin; i < file.findingsEnd; ++i) {
      const Finding& f = findings[i];
      nlohmann::ordered_json entry;
      entry["file"] = f.file;
      entry["line"] = f.line;
      entry["column"] = f.column;
      entry["severity"] = severityWord(f.severity);
      entry["code"] = f.code;
      entry["message"] = f.message;
      doc["findings"].push_back(entry);
    }
  }
  doc["errors"] = errors;
  doc["warnings"] = warnings;
  // Paths and texts are bytes of the user's: shown as they are, never refused.
  out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

// The help, in the layout of the other programs; orvend-check(1) lists
// every finding.
constexpr const char kHelpText[] =
    "Usage: orvend-check [OPTION]... FILE...\n"
    "  or:  orvend-check [OPTION]... --list XMLFILES\n"
    "Check model descriptions before a HotSync: what it would refuse of them\n"
    "(errors) and what it would silently lose or misread (warnings). Given files,\n"
    "they are checked as a model list in that order would load them.\n"
    "\n"
    "Options:\n"
    "  -l, --list XMLFILES  check the model list (XMLFiles.txt) and the files it names\n"
    "      --json           write the findings as one JSON document\n"
    "      --strict         exit with 1 on a warning too\n"
    "  -q, --quiet          write the findings only, without each file's counts\n"
    "      --color WHEN     colour the findings' severities: auto (on a terminal, the\n"
    "                       default; never with NO_COLOR set), always or never\n"
    "      --html FILE      also write what a sync would write, with the findings,\n"
    "                       as a page to open in a browser (- for standard output,\n"
    "                       instead of the findings)\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Each finding is one line: FILE:LINE:COLUMN: SEVERITY: MESSAGE [CODE].\n"
    "orvend-check(1) lists every finding.\n"
    "\n"
    "Exit status:\n"
    "  0  no error was found\n"
    "  1  an error was found (with --strict, also a warning)\n"
    "  2  bad usage, or a standard output or page that cannot be written\n";

// What was wrong with the command line. Words it has no place for are named
// as the other programs name them (CLI11 says "The following argument was
// not expected: ...").
std::string usageError(const CLI::App& app, const CLI::ParseError& e) {
  // Only words the parser could not place need the option names gathered below; any other parse
  // error is told from CLI11's own text.
  if (dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr) return jsonerror::plainParserText(e.what());
  std::vector<std::string> longOptions;
  for (const CLI::Option* option : app.get_options()) {
    // CLI11 keeps long names without their dashes: "json" becomes "--json" here.
    for (const std::string& name : option->get_lnames()) longOptions.push_back("--" + name);
  }
  return jsonerror::unexpectedWordsError(e.what(), longOptions);
}

// Runs the whole command and returns its exit code. *reported becomes true only after the report
// or page was written; a return for help, version or an error leaves it untouched, so it needs a
// value beforehand. quiet and colour shape the text report alone.
int checkCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 bool* reported) {
  CLI::App app(
      "Checks model descriptions before a sync: what the sync would refuse of them (errors) "
      "and what it would silently lose or misread (warnings).",
      "orvend-check");
  const std::string version = std::string("orvend-check ") + ORVEND_VERSION;
  app.set_version_flag("-V,--version", version, "Print the version and exit");
  bool json = false;
  bool strict = false;
  bool quiet = false;
  std::string list;
  std::vector<std::string> files;
  app.add_flag("--json", json, "Write the findings as one JSON document");
  app.add_flag("--strict", strict, "Exit with 1 on a warning too");
  app.add_flag("-q,--quiet", quiet, "Write the findings only");
  std::string colourWord = "auto";
  app.add_option("--color", colourWord, "Colour the findings: auto, always or never");
  std::string html;
  app.add_option("--html", html,
                 "Also write what a sync would write, with the findings, as a page for a "
                 "browser (- for standard output, instead of the findings)")
      ->type_name("FILE");
  auto* listOption =
      app.add_option("-l,--list", list, "A model list (XMLFiles.txt): check the files it names")
          ->type_name("XMLFILES");
  auto* filesOption =
      app.add_option("files", files, "Model descriptions, checked as a list in this order");
  // CLI11 refuses a command line that gives both, so below at most one of list and files is
  // filled.
  listOption->excludes(filesOption);

  // This overload of CLI11's parse takes its arguments from the back, so "--strict a.xml" is
  // passed as "a.xml", "--strict". It also uses up the vector, which args, being const, could not
  // allow.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
    // Neither option is marked as required, since either will do. Thrown inside the try, the
    // missing input takes the same way out as CLI11's own usage errors.
    if (list.empty() && files.empty()) throw CLI::RequiredError("FILE... or --list");
  } catch (const CLI::CallForHelp&) {
    // CallForHelp and CallForVersion derive from ParseError, so their handlers must come before
    // its own, or --help would end as a usage error. This text replaces CLI11's generated help: a
    // new option has to be added to both.
    out << kHelpText;
    return kExitClean;
  } catch (const CLI::CallForVersion&) {
    out << version << "\n";
    return kExitClean;
  } catch (const CLI::ParseError& e) {
    err << "orvend-check: " << usageError(app, e) << "\n"
        << "Run with --help for more information.\n";
    return kExitUsage;
  }
  jsonerror::ColourWhen when = jsonerror::ColourWhen::Auto;
  // The parser takes any word after --color, so it is judged here, before a file is read. A wrong
  // one is a usage error even with --json, whose report has no colour.
  if (!jsonerror::parseColourWhen(colourWord, &when)) {
    err << "orvend-check: " << jsonerror::colourWhenError(colourWord) << "\n"
        << "Run with --help for more information.\n";
    return kExitUsage;
  }
  // The report goes to standard output (main's out).
  const bool colour = jsonerror::colourFor(when, STDOUT_FILENO);

  std::vector<Finding> findings;
  std::vector<FileSummary> summaries;
  std::string page;
  {
    // One check serves the whole run: its tables and model number grow with each file accepted, so
    // a file can be refused for what came before it. The block frees the tables before the report
    // is written.
    ModelCheck check;
    if (!list.empty()) {
      summaries = check.checkModelList(list, &findings);
    } else {
      for (const std::string& file : files) summaries.push_back(check.checkModelFile(file, &findings));
    }
    // Must follow the last file checked, as building the page drains the tables.
    if (!html.empty()) page = checkPreview(check, findings, summaries, list);
  }
  // A page that cannot be written ends the run here, before any finding is printed and whatever
  // the check found.
  if (std::string error; !html.empty() && !inspect::writeHtmlPreview(html, page, out, &error)) {
    err << "orvend-check: " << error << "\n";
    return kExitUsage;
  }
  // A page on standard output takes the place of the findings.
  if (html != "-" && json) writeJson(findings, summaries, out);
  if (html != "-" && !json) writeText(findings, summaries, quiet, colour, out);
  *reported = true;
  unsigned errors = 0;
  unsigned warnings = 0;
  // Notes are in neither count and so never change the exit code. With 0 errors and 2 warnings the
  // result is 0, or 1 under --strict.
  for (const FileSummary& s : summaries) {
    errors += s.errors;
    warnings += s.warnings;
  }
  return errors > 0 || (strict && warnings > 0) ? kExitProblems : kExitClean;
}

}  // namespace

int runCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // checkCommand writes its error texts to the stream the wrapper hands it, not to err, while the
  // report goes straight to out.
  return jsonerror::runWithJsonErrors("orvend-check", args, kExitUsage, out, err,
                                      [&](std::ostream& said, bool* reported) {
                                        return checkCommand(args, out, said, reported);
                                      });
}

}  // namespace check
