#include "export/ExportCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "codepage/CodePage.h"
#include "export/ModelDescription.h"
#include "inspect/HandheldImage.h"
#include "inspect/InspectCommand.h"
#include "inspect/Inspection.h"
#include "inspect/Report.h"
#include "jsonerror/JsonError.h"
#include "jsonerror/UsageText.h"
#include "orvend/Version.h"
#include "pdbstore/HandheldCommit.h"
#include "posixio/PosixIo.h"

namespace modelexport {
namespace {

using inspect::Problem;
using inspect::utf8;
using nlohmann::ordered_json;

constexpr const char* kProgram = "orvend-export";
// Also takes part in the check for existing files, so a lone list from an earlier export is enough
// to require --force.
constexpr const char* kModelListName = "XMLFiles.txt";

constexpr const char* kHelp =
    "Usage: orvend-export [OPTION]... HANDHELD_FOLDER OUTDIR\n"
    "  or:  orvend-export [OPTION]... FILE.pdb... OUTDIR\n"
    "Write the prediction models a handheld holds back as model descriptions: one\n"
    "file per model (OUTDIR/model-001.xml, model-002.xml, ...) and OUTDIR/XMLFiles.txt,\n"
    "which names them in model order, so that a sync of that list gives the five\n"
    "databases again, record for record.\n"
    "\n"
    "The databases Orvend-Th01, -Th02, -Th03, -Th05 and -Th06 are read from a\n"
    "handheld folder, or from .pdb files under any names (each is known by the\n"
    "database name it holds). OUTDIR is made when it does not exist. Model\n"
    "descriptions left in OUTDIR by an earlier export of more models are named in\n"
    "the report and kept; XMLFiles.txt does not name them.\n"
    "\n"
    "Options:\n"
    "      --json       write the report as one JSON document\n"
    "  -f, --force      replace the files of an earlier export in OUTDIR\n"
    "  -q, --quiet      report only the problems, not the databases and files\n"
    "  -h, --help       show this help and exit\n"
    "  -V, --version    show the version and exit\n"
    "      --           end of the options: every later argument is a path\n"
    "\n"
    "What no model description can give back exactly (a control character in a\n"
    "text, a ';' in a code or label, a label that is not the range of its cut\n"
    "points, records out of model order, a database not among the .pdb files\n"
    "given) and what inspecting the handheld finds (a missing database, a value\n"
    "item of no variable) is reported with its database and record; everything\n"
    "else is still written.\n"
    "\n"
    "Exit status:\n"
    "  0  every model was written and gives its records back exactly\n"
    "  1  problems were found and reported\n"
    "  2  bad usage, an input that cannot be read, or an output that cannot be\n"
    "     written\n";

struct Options {
  bool json = false;
  bool force = false;
  bool quiet = false;
  std::vector<std::string> inputs;
  std::string outdir;
};

// Run is the only outcome that goes on to the export. Help and Version end with success, Bad with
// the message parseArgs left in *error.
enum class Parsed { Run, Help, Version, Bad };

Parsed parseArgs(const std::vector<std::string>& args, Options* options, std::string* error) {
  std::vector<std::string> paths;
  bool optionsEnd = false;
  for (const std::string& a : args) {
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      paths.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--json") {
      options->json = true;
    } else if (a == "-f" || a == "--force") {
      options->force = true;
    } else if (a == "-q" || a == "--quiet") {
      options->quiet = true;
    } else if (a == "-h" || a == "--help") {
      return Parsed::Help;
    } else if (a == "-V" || a == "--version") {
      return Parsed::Version;
    } else {
      *error = jsonerror::unexpectedWords(
          {a}, {"--json", "--force", "--quiet", "--help", "--version"});
      return Parsed::Bad;
    }
  }
  if (paths.size() < 2) {
    *error = paths.empty() ? "a handheld folder (or .pdb files) and OUTDIR are needed"
                           : "OUTDIR is needed after the handheld folder or .pdb files";
    return Parsed::Bad;
  }
  // An empty OUTDIR would put the files in "/": no one means that.
  if (paths.back().empty()) {
    *error = "OUTDIR is empty: give the folder for the model descriptions (\".\" for this one)";
    return Parsed::Bad;
  }
  options->outdir = paths.back();
  paths.pop_back();
  options->inputs = std::move(paths);
  return Parsed::Run;
}

// Whether a file, folder or link of that name is there.
bool exists(const std::string& path) {
  struct stat st;
  return posixio::statLink(path, &st).ok();
}

// Makes dir and its missing parents. False with *error.
bool makeDirectories(const std::string& dir, std::string* error) {
  std::string failedAt;
  const posixio::Status status = posixio::makeDirectories(dir, &failedAt);
  if (!status.ok()) {
    *error = "cannot make " + failedAt + ": " + status.text();
    return false;
  }
  return true;
}

// Each file is replaced whole, so that an interrupted export leaves every
// file as it was or as it became.
bool writeFile(const std::string& path, const std::string& bytes, std::string* error) {
  const posixio::Status status = posixio::writeFileAtomic(path, bytes);
  if (!status.ok()) {
    *error = "cannot write " + path + ": " + status.text();
    return false;
  }
  return true;
}

std::string absoluteFolder(const std::string& dir) {
  std::string path;
  return posixio::resolvePath(dir, &path).ok() ? path : dir;
}

// Inspecting files one by one looks only at the databases given, but an
// export of fewer than the five cannot give the handheld back: a sync of it
// writes the others empty, or with what the reader makes of a value list
// whose items were not given.
void reportNotGiven(const inspect::HandheldImage& image, std::vector<Problem>* problems) {
  // Adds one problem, without a record number, for each of the expected databases the image does
  // not hold.
  for (const inspect::ExpectedDatabase& expected : inspect::expectedDatabases())
    if (!image.database(expected.table))
      problems->push_back({expected.name, std::nullopt,
                           "not among the databases read: the export holds nothing of it, so "
                           "a sync of the export does not give this handheld back (give all "
                           "five .pdb files)"});
}

// A description that has been written. The model is borrowed from the inspection, which must stay
// alive and unchanged until the report is out.
struct Written {
  std::string file;  // name in OUTDIR
  const inspect::InspectedModel* model;
};

// The outcome of a run, filled step by step by runExport and read by both report writers. After a
// failed write it still holds the files written before the failure, with listWritten false.
struct Export {
  std::string outdir;
  std::vector<Written> files;
  bool listWritten = false;
  std::vector<std::string> earlierFiles;  // names in OUTDIR, by number
  std::vector<Problem> problems;
};

// The model descriptions in outdir, named as this export names them, past
// the `written` first: left from an earlier export of more models. They are
// told, never removed, since the user may have edited them.
std::vector<std::string> earlierModelFiles(const std::string& outdir, size_t written) {
  std::vector<std::pair<size_t, std::string>> found;
  std::vector<std::string> entries;
  if (!posixio::listFolder(outdir, &entries).ok()) return {};  // a report line less, no more
  for (const std::string& name : entries) {
    if (!name.starts_with("model-") || !name.ends_with(".xml")) continue;
    const std::string digits = name.substr(6, name.size() - 10);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const size_t position = std::stoul(digits);
    if (position > written && modelFileName(position) == name) found.emplace_back(position, name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [position, name] : found) names.push_back(std::move(name));
  return names;
}

// Quiet, the problems only: nothing when there are none.
void writeTextReport(const inspect::HandheldImage& image, const Export& e, bool quiet,
                     std::ostream& out) {
  if (quiet) {
    if (!e.problems.empty()) inspect::writeProblems(e.problems, out);
    return;
  }
  out << (image.fromFolder ? "Handheld folder " : "Databases ") << image.source << "\n";
  if (image.interruptedHotSync) out << "  " << image.interruptedNotice << "\n";
  for (const inspect::ExpectedDatabase& expected : inspect::expectedDatabases()) {
    const std::string state = inspect::databaseStateText(image, expected.table);
    out << "  " << expected.name << ": " << (state.empty() ? "not given" : state) << "\n";
  }
  out << "\nWritten to " << e.outdir << ":\n";
  for (const Written& w : e.files)
    out << "  " << w.file << "  model " << w.model->model.modelNumber << ": "
        << utf8(w.model->model.title) << "\n";
  if (e.listWritten) {
    out << "  " << kModelListName << "  ";
    if (e.files.empty())
      out << "names no model description (the handheld holds no model)\n";
    else if (e.files.size() == 1)
      out << "names the 1 model description\n";
    else
      out << "names the " << e.files.size() << " model descriptions in model order\n";
  }
  if (!e.earlierFiles.empty()) {
    const size_t more = e.earlierFiles.size() - 1;
    out << "  " << e.earlierFiles.front();
    if (more > 0) out << " (and " << more << " more)";
    out << "  left from an earlier export; " << kModelListName << " does not name "
        << (more == 0 ? "it" : "them") << "\n";
  }
  out << "\n";
  if (e.problems.empty()) {
    // An input that could not be read is told on the error stream.
    out << (image.errors.empty() ? "No problems found.\n"
                                 : "No problems found in what could be read.\n");
    return;
  }
  inspect::writeProblems(e.problems, out);
}

void writeJsonReport(const inspect::HandheldImage& image, const Export& e, std::ostream& out) {
  ordered_json models = ordered_json::array();
  for (const Written& w : e.files)
    models.push_back({{"file", e.outdir + "/" + w.file},
                      {"number", w.model->model.modelNumber},
                      {"record", w.model->record ? ordered_json(*w.model->record) : nullptr},
                      {"title", utf8(w.model->model.title)}});
  ordered_json earlier = ordered_json::array();
  for (const std::string& name : e.earlierFiles) earlier.push_back(e.outdir + "/" + name);
  ordered_json doc = {
      {"format", inspect::kExportFormat},
      {"source", image.source},
      {"fromFolder", image.fromFolder},
      {"interruptedHotSync", image.interruptedHotSync},
      {"outdir", e.outdir},
      {"modelList", e.listWritten ? ordered_json(e.outdir + "/" + kModelListName) : nullptr},
      {"models", models},
      {"earlierFiles", earlier},
      {"problems", inspect::problemsJson(e.problems)},
      {"unreadable", image.errors},
      {"clean", e.problems.empty()}};
  // Paths are bytes; a byte sequence that is not UTF-8 shows as U+FFFD.
  out << doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

// What the command line asks for, told and done when it is help, the
// version or bad usage: then the exit status.
std::optional<int> takeArgs(const std::vector<std::string>& args, Options* options,
                            std::ostream& out, std::ostream& err) {
  std::string error;
  switch (parseArgs(args, options, &error)) {
    case Parsed::Help:
      out << kHelp;
      return inspect::kExitClean;
    case Parsed::Version:
      out << kProgram << " " << ORVEND_VERSION << "\n";
      return inspect::kExitClean;
    case Parsed::Bad:
      err << kProgram << ": " << error << "\nRun with --help for more information.\n";
      return inspect::kExitBadInput;
    case Parsed::Run:
      break;
  }
  return std::nullopt;
}

// Reads the handheld as orvend-inspect does: *folder when the input is one
// handheld folder, *readAll when every input could be read. False, told on
// err, when the inputs mix folders and files or hold nothing to export.
bool readHandheld(const std::vector<std::string>& inputs, inspect::HandheldImage* image,
                  bool* folder, bool* readAll, std::ostream& err) {
  *folder = inputs.size() == 1 && posixio::isFolder(inputs[0]);
  if (!*folder && std::any_of(inputs.begin(), inputs.end(), posixio::isFolder)) {
    err << kProgram << ": give either one handheld folder or .pdb files, not both\n";
    return false;
  }
  *readAll = *folder ? inspect::loadHandheldFolder(inputs[0], image)
                     : inspect::loadDatabaseFiles(inputs, image);
  for (const std::string& e : image->errors) err << kProgram << ": " << e << "\n";
  if (std::any_of(image->databases.begin(), image->databases.end(),
                  [](const auto& d) { return d.has_value(); }))
    return true;
  // Only a folder read whole can hold none: a backup folder names its
  // files as it likes, and those are given one by one.
  if (*readAll)
    err << kProgram << ": " << image->source
        << " holds none of Orvend-Th01.pdb, -Th02, -Th03, -Th05, -Th06.pdb; give database "
           "files under other names one by one: orvend-export FILE.pdb... OUTDIR\n";
  return false;
}

// The names to write in OUTDIR: one model description for each model, then
// the list.
std::vector<std::string> namesToWrite(const inspect::Inspection& inspection) {
  std::vector<std::string> names;
  for (size_t i = 0; i < inspection.models.size(); ++i) names.push_back(modelFileName(i + 1));
  names.push_back(kModelListName);
  return names;
}

// Makes OUTDIR and checks every name that will be written before any is;
// *outdir is OUTDIR's absolute path. False, told on err, when the export
// cannot go there.
bool prepareOutdir(const Options& options, const std::vector<std::string>& names,
                   std::string* outdir, std::ostream& err) {
  std::string error;
  if (!makeDirectories(options.outdir, &error)) {
    err << kProgram << ": " << error << "\n";
    return false;
  }
  *outdir = absoluteFolder(options.outdir);
  if (outdir->find('\n') != std::string::npos) {
    err << kProgram << ": " << *outdir
        << " holds a line end, which a line of XMLFiles.txt cannot carry\n";
    return false;
  }
  if (options.force) return true;
  for (const std::string& name : names) {
    if (exists(*outdir + "/" + name)) {
      err << kProgram << ": " << *outdir << "/" << name
          << " exists; --force replaces the files of an earlier export\n";
      return false;
    }
  }
  return true;
}

// Writes the model descriptions, then the list that names them, into
// e->outdir, noting each in *e. False, told on err, at the first file that
// cannot be written.
bool writeExport(const inspect::Inspection& inspection, const std::vector<std::string>& names,
                 Export* e, std::ostream& err) {
  std::string error;
  std::string list;
  for (size_t i = 0; i < inspection.models.size(); ++i) {
    const inspect::InspectedModel& m = inspection.models[i];
    const std::string xml = modelDescription(m, i + 1, &e->problems);
    const std::string path = e->outdir + "/" + names[i];
    if (!writeFile(path, xml, &error)) {
      err << kProgram << ": " << error << "\n";
      return false;
    }
    e->files.push_back({names[i], &m});
    list += path + "\n";
  }
  if (!writeFile(e->outdir + "/" + kModelListName, list, &error)) {
    err << kProgram << ": " << error << "\n";
    return false;
  }
  e->listWritten = true;
  e->earlierFiles = earlierModelFiles(e->outdir, e->files.size());
  return true;
}

}  // namespace

// The number is padded to at least three digits and grows beyond that: 7 gives "model-007.xml",
// 1000 gives "model-1000.xml".
std::string modelFileName(size_t position) {
  // Even a 64-bit position of 20 digits needs 6 + 20 + 4 characters and the terminator, 31 in all.
  char name[32];
  std::snprintf(name, sizeof name, "model-%03zu.xml", position);
  return name;
}

namespace {

int exportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  bool* reported) {
  Options options;
  if (const std::optional<int> done = takeArgs(args, &options, out, err)) return *done;

  // A file where OUTDIR stands is most often the last database file of a
  // command that left OUTDIR out.
  if (exists(options.outdir) && !posixio::isFolder(options.outdir)) {
    err << kProgram << ": " << options.outdir
        << " is a file, not a folder to write to; OUTDIR, the folder for the model descriptions, "
           "comes last\n";
    return inspect::kExitBadInput;
  }
  // A folder this user may not write into is told before the handheld is read.
  if (posixio::isFolder(options.outdir)) {
    if (const posixio::Status writable = posixio::checkFolderWritable(options.outdir);
        !writable.ok()) {
      err << kProgram << ": cannot write into " << options.outdir << ": " << writable.text()
          << "; give a folder you may write into\n";
      return inspect::kExitBadInput;
    }
  }

  inspect::HandheldImage image;
  bool folder = false;
  bool readAll = false;
  if (!readHandheld(options.inputs, &image, &folder, &readAll, err))
    return inspect::kExitBadInput;

  Export e;
  const inspect::Inspection inspection = inspect::inspectHandheld(image);
  // What a model holds as its file wrote it goes back as it is: the
  // exported file's to mend (orvend-check tells it), no fault of the export.
  for (const Problem& p : inspection.problems) {
    if (!p.inModel) e.problems.push_back(p);
  }
  if (!folder) reportNotGiven(image, &e.problems);
  modelexport::checkRecordOrder(inspection, &e.problems);
  const std::vector<std::string> names = namesToWrite(inspection);
  if (!prepareOutdir(options, names, &e.outdir, err)) return inspect::kExitBadInput;
  const bool wroteAll = writeExport(inspection, names, &e, err);

  if (options.json)
    writeJsonReport(image, e, out);
  else
    writeTextReport(image, e, options.quiet, out);
  *reported = true;
  if (!readAll || !wroteAll) return inspect::kExitBadInput;
  return e.problems.empty() ? inspect::kExitClean : inspect::kExitProblems;
}

}  // namespace

int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return jsonerror::runWithJsonErrors(kProgram, args, inspect::kExitBadInput, out, err,
                                      [&](std::ostream& said, bool* reported) {
                                        return exportCommand(args, out, said, reported);
                                      });
}

}  // namespace modelexport
