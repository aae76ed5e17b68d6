/*
 * Runs the orvend-inspect command: it turns the arguments into a HandheldImage, checks that image
 * with inspectHandheld, and writes the result as text, JSON or an HTML page. runInspect is the
 * entry point and hands the work to inspectCommand through the jsonerror wrapper, which supplies
 * the stream for messages. The image and the inspection made from it feed both the page and the
 * report, so loading must come first, then inspection, then output. Exit codes separate unusable
 * input from problems found in data that was read.
 */
#include "inspect/InspectCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "inspect/HandheldImage.h"
#include "inspect/HtmlPreview.h"
#include "inspect/Inspection.h"
#include "inspect/Report.h"
#include "jsonerror/JsonError.h"
#include "jsonerror/UsageText.h"
#include "orvend/Version.h"
#include "posixio/PosixIo.h"

namespace inspect {
namespace {

// The help, in the layout of the other programs; the checks in short
// (orvend-inspect(1) lists each one).
constexpr const char kHelpText[] =
    "Usage: orvend-inspect [OPTION]... HANDHELD_FOLDER\n"
    "  or:  orvend-inspect [OPTION]... FILE.pdb...\n"
    "Show the prediction models a handheld holds, decoded from its five Orvend\n"
    "databases, and check them for what the handheld application relies on.\n"
    "\n"
    "Options:\n"
    "      --json       write the report as one JSON document\n"
    "      --html FILE  also write the models as a page to open in a browser\n"
    "                   (- for standard output, instead of the report)\n"
    "  -h, --help       show this help and exit\n"
    "  -V, --version    show the version and exit\n"
    "\n"
    "Checks what the handheld application relies on (every record decodes and\n"
    "joins to its model or variable, numbers and indexes run on, pages, value\n"
    "lists, no empty model) and what every set that one HotSync writes holds,\n"
    "so that a set mixed from two HotSyncs, or one that lost records, is told.\n"
    "orvend-inspect(1) lists each check.\n"
    "\n"
    "Exit status:\n"
    "  0  no problem was found\n"
    "  1  problems were found\n"
    "  2  bad usage, an input that cannot be read, or a standard output or page\n"
    "     that cannot be written\n";

// The first argument that looks like an option and is none of ours; empty
// when there is none. CLI11 alone would complain of the missing inputs
// first and never name it.
std::string unknownOption(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    // Stopping here lets a file whose name starts with a dash be given after the separator: in `--
    // -x.pdb`, `-x.pdb` is not taken for an option.
    if (a == "--") break;  // what follows is inputs
    // A lone `-` has size 1 and passes, so `--html -` is accepted.
    if (a.size() < 2 || a[0] != '-') continue;
    // rfind with position 0 matches only at the start, so `--html=page.html` passes while
    // `--htmlx` is returned as unknown.
    if (a == "--html" || a.rfind("--html=", 0) == 0) continue;
    if (a != "--json" && a != "--help" && a != "-h" && a != "--version" && a != "-V") return a;
  }
  return {};
}

// The page of what image holds, with every problem inspection found.
std::string previewOf(const HandheldImage& image, const Inspection& inspection) {
  PreviewHeader header;
  header.title = image.fromFolder ? "Models on the handheld in " + image.source
                                  : "Models in the databases " + image.source;
  std::string states;
  for (const ExpectedDatabase& expected : expectedDatabases()) {
    const std::string state = databaseStateText(image, expected.table);
    // The separator goes in only once states has text, so two entries read `a: x; b: y`; a
    // database with an empty state text is left out.
    if (!state.empty()) states += (states.empty() ? "" : "; ") + std::string(expected.name) + ": " + state;
  }
  header.source = "Read by orvend-inspect " ORVEND_VERSION ". " + states + ".";
  if (image.interruptedHotSync) header.notices.push_back(image.interruptedNotice);
  // Read errors go on the page too, because a page can be made from a folder that was only partly
  // read.
  for (const std::string& e : image.errors) header.notices.push_back("Not read: " + e);
  return renderHtmlPreview(header, inspection, notesOfProblems(inspection));
}

}  // namespace

namespace {

int inspectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   bool* reported) {
  CLI::App app(
      "Shows the prediction models a handheld holds, decoded from its five Orvend databases, "
      "and checks them for what the handheld application relies on.",
      "orvend-inspect");
  const std::string version = std::string("orvend-inspect ") + ORVEND_VERSION;
  app.set_version_flag("-V,--version", version, "Print the version and exit");
  bool json = false;
  std::vector<std::string> inputs;
  app.add_flag("--json", json, "Write the report as one JSON document");
  std::string html;
  app.add_option("--html", html, "Also write the models as a page to open in a browser");
  app.add_option("inputs", inputs, "A handheld folder, or one or more of its .pdb files")
      ->required();

  // This runs before the parse, so an unknown option wins even when --help is also given.
  if (const std::string unknown = unknownOption(args); !unknown.empty()) {
    err << "orvend-inspect: " << jsonerror::unexpectedWords({unknown}, {"--json", "--help", "--version"}) << "\n"
        << "Run with --help for more information.\n";
    return kExitBadInput;
  }
  // CLI11's parse overload for a vector takes the arguments last first; passing args unreversed
  // would mix up option values and the order of inputs.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must stand before the general one, or they would end as bad usage.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << kHelpText;
    return kExitClean;
  } catch (const CLI::CallForVersion&) {
    out << version << "\n";
    return kExitClean;
  } catch (const CLI::ParseError& e) {
    // The only required argument is the inputs.
    const bool noInputs = dynamic_cast<const CLI::RequiredError*>(&e) != nullptr;
    err << "orvend-inspect: " << (noInputs ? "give a handheld folder or .pdb files" : e.what())
        << "\n"
        << "Run with --help for more information.\n";
    return kExitBadInput;
  }

  HandheldImage image;
  // Folder mode needs exactly one input; with two or more, any folder among them is refused below.
  const bool folder = inputs.size() == 1 && posixio::isFolder(inputs[0]);
  if (!folder && std::any_of(inputs.begin(), inputs.end(), posixio::isFolder)) {
    err << "orvend-inspect: give either one handheld folder or .pdb files, not both\n";
    return kExitBadInput;
  }
  bool readAll = folder ? loadHandheldFolder(inputs[0], &image) : loadDatabaseFiles(inputs, &image);
  for (const std::string& e : image.errors) err << "orvend-inspect: " << e << "\n";
  const bool anything = std::any_of(image.databases.begin(), image.databases.end(),
                                    [](const auto& d) { return d.has_value(); });
  // Files that yield no database at all end here with only the errors printed. A folder goes on
  // even then, so its report is still written.
  if (!readAll && !anything && !folder) return kExitBadInput;

  Inspection inspection = inspectHandheld(image);
  if (!html.empty()) {
    std::string error;
    // The page is written before the report, so a failure here returns with no report on out and
    // *reported untouched.
    if (!writeHtmlPreview(html, previewOf(image, inspection), out, &error)) {
      err << "orvend-inspect: " << error << "\n";
      return kExitBadInput;
    }
  }
  // With `--html -` the page takes the report's place on standard output, and --json then has no
  // effect.
  if (html != "-") {
    if (json)
      writeJsonReport(image, inspection, out);
    else
      writeTextReport(image, inspection, out);
  }
  *reported = true;
  // A partial read outranks the inspection result: the report is out by now, but the exit code
  // still tells that some input could not be read.
  if (!readAll) return kExitBadInput;
  return inspection.clean() ? kExitClean : kExitProblems;
}

}  // namespace

int runInspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The lambda passes said, not err, as the error stream, so messages from inspectCommand go
  // through the wrapper.
  return jsonerror::runWithJsonErrors("orvend-inspect", args, kExitBadInput, out, err,
                           [&](std::ostream& said, bool* reported) {
                             return inspectCommand(args, out, said, reported);
                           });
}

}  // namespace inspect
