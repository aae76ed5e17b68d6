#include "inspect/InspectCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "inspect/HandheldImage.h"
#include "inspect/Inspection.h"
#include "inspect/Report.h"
#include "orvend/Version.h"
#include "posixio/PosixIo.h"

namespace inspect {
namespace {

// What is checked, as --help lists it (and help2man makes of it the man
// page's section).
constexpr const char kChecksText[] =
    "Checks (each problem names the database, and the record, that shows it):\n"
    "  The set: each of the five databases is there, readable, of creator Orvd\n"
    "    and its own type, and they were written in the order a HotSync writes\n"
    "    them: from Orvend-Th01 to -Th06 the modification dates in their headers\n"
    "    never go back, or the databases come from different HotSyncs.\n"
    "  Records: each decodes in its layout; a model's showCI is 0 or 1 and its\n"
    "    reserved byte 0; the text after a variable's dummy text is empty.\n"
    "  Joins: the models are numbered 1, 2, 3, ...; each page, variable and\n"
    "    matrix row belongs to a model that Orvend-Th01 holds; the variables of\n"
    "    a model are numbered 1, 2, 3, ...; each value item belongs to the list\n"
    "    of a variable, and the items of a list are indexed 0, 1, 2, ...\n"
    "  Pages: a model's pageCount is the number of its pages in Orvend-Th02; no\n"
    "    page number comes twice in a model; each variable is on a page of its\n"
    "    model.\n"
    "  Value lists: a variable with continuous input has none (list 0); any\n"
    "    other has the list model number x 100 + variable number, with at least\n"
    "    one item; the items of a categorized variable are the ranges \"< a\",\n"
    "    \"a - b\", ..., \"z <\" around its cut points.\n"
    "  Models: none is empty (no title, variables, pages or coefficients): the\n"
    "    model file of such a model holds no model description.\n"
    "The number of coefficients and of matrix rows is not compared with the\n"
    "variables: model descriptions fix no such relation (a categorical variable\n"
    "may take one coefficient per category).\n"
    "Given single .pdb files, the checks that need a database not given are\n"
    "left out.\n"
    "\n"
    "Exit status: 0 when no problem was found, 1 when problems were found,\n"
    "2 for bad usage or an input that cannot be read.";

// The first argument that looks like an option and is none of ours; empty
// when there is none. CLI11 alone would complain of the missing inputs
// first and never name it.
std::string unknownOption(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") break;  // what follows is inputs
    if (a.size() < 2 || a[0] != '-') continue;
    if (a != "--json" && a != "--help" && a != "-h" && a != "--version") return a;
  }
  return {};
}

}  // namespace

int runInspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app(
      "Shows the prediction models a handheld holds, decoded from its five Orvend databases, "
      "and checks them for what the handheld application relies on.",
      "orvend-inspect");
  const std::string version = std::string("orvend-inspect ") + ORVEND_VERSION;
  app.set_version_flag("--version", version, "Print the version and exit");
  bool json = false;
  std::vector<std::string> inputs;
  app.add_flag("--json", json, "Write the report as one JSON document");
  app.add_option("inputs", inputs, "A handheld folder, or one or more of its .pdb files")
      ->required();
  app.footer(kChecksText);

  if (const std::string unknown = unknownOption(args); !unknown.empty()) {
    err << "orvend-inspect: unknown option " << unknown << "\n"
        << "Run with --help for more information.\n";
    return kExitBadInput;
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitClean;
  } catch (const CLI::CallForVersion&) {
    out << version << "\n";
    return kExitClean;
  } catch (const CLI::ParseError& e) {
    err << "orvend-inspect: " << e.what() << "\n"
        << "Run with --help for more information.\n";
    return kExitBadInput;
  }

  HandheldImage image;
  const bool folder = inputs.size() == 1 && posixio::isFolder(inputs[0]);
  if (!folder && std::any_of(inputs.begin(), inputs.end(), posixio::isFolder)) {
    err << "orvend-inspect: give either one handheld folder or .pdb files, not both\n";
    return kExitBadInput;
  }
  bool readAll = folder ? loadHandheldFolder(inputs[0], &image) : loadDatabaseFiles(inputs, &image);
  for (const std::string& e : image.errors) err << "orvend-inspect: " << e << "\n";
  const bool anything = std::any_of(image.databases.begin(), image.databases.end(),
                                    [](const auto& d) { return d.has_value(); });
  if (!readAll && !anything && !folder) return kExitBadInput;

  Inspection inspection = inspectHandheld(image);
  if (json)
    writeJsonReport(image, inspection, out);
  else
    writeTextReport(image, inspection, out);
  if (!readAll) return kExitBadInput;
  return inspection.clean() ? kExitClean : kExitProblems;
}

}  // namespace inspect
