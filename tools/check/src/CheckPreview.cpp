/*
 * Builds the HTML page by giving the check's tables the form of handheld databases, which the
 * shared inspection and renderer can then draw. checkPreview first drains the tables into an image
 * and inspects it, then turns each finding into a note tied to a model and a part of it. Order
 * links the two: a file's model index is the number of loaded files before it.
 */
#include "check/CheckPreview.h"

#include "inspect/HandheldImage.h"
#include "inspect/HtmlPreview.h"
#include "inspect/Inspection.h"
#include "orvend/Version.h"
#include "transfer/ModelTables.h"

namespace check {
namespace {

using inspect::PreviewNote;

// The tables as the five databases a sync would write them to.
inspect::HandheldImage imageOfTables(orvend::ModelTables& tables) {
  inspect::HandheldImage image;
  image.source = "the tables a sync would write";
  // Indexed by the same table value as image.databases below, so this order must match that
  // enumeration; a swap would put records under another database's name.
  orvend::PackedTable* byTable[inspect::kTableCount] = {
      &tables.models, &tables.pages, &tables.variables, &tables.matrixRows, &tables.valueItems};
  for (const inspect::ExpectedDatabase& expected : inspect::expectedDatabases()) {
    inspect::LoadedDatabase loaded;
    loaded.db.name = expected.name;
    loaded.db.type = expected.type;
    loaded.db.creator = inspect::expectedCreator();
    orvend::PackedTable& table = *byTable[static_cast<size_t>(expected.table)];
    // Each call hands over the records of one block and removes it, until none is left. The ids
    // run on across blocks: the first record gets 1, the third 3.
    while (table.takeOldestBlock([&](std::string_view record) {
      pdbstore::PdbRecord r;
      r.uniqueId = static_cast<uint32_t>(loaded.db.records.size() + 1);
      r.bytes = std::string(record);
      loaded.db.records.push_back(std::move(r));
    })) {
    }
    image.databases[static_cast<size_t>(expected.table)] = std::move(loaded);
  }
  return image;
}

std::string where(const Finding& f) {
  std::string at = f.file;
  if (f.line > 0) at += ":" + std::to_string(f.line) + ":" + std::to_string(f.column);
  return at;
}

// The place of a finding of the model at index model; the set's when the
// model has no such part (the renderer checks).
PreviewNote placed(const Finding& f, size_t model) {
  PreviewNote n;
  n.model = model;
  // From a 1-based ordinal to a 0-based index: 3 becomes 2. An ordinal of 0, for the whole file,
  // stays 0 instead of wrapping around.
  n.index = f.ordinal > 0 ? f.ordinal - 1 : 0;
  switch (f.part) {
    case Finding::Part::File:
      n.place = PreviewNote::Place::Model;
      break;
    case Finding::Part::Variable:
      n.place = PreviewNote::Place::Variable;
      break;
    case Finding::Part::Page:
      n.place = PreviewNote::Place::Page;
      break;
    case Finding::Part::MatrixRow:
      n.place = PreviewNote::Place::MatrixRow;
      break;
  }
  return n;
}

}  // namespace

std::string checkPreview(ModelCheck& check, const std::vector<Finding>& findings,
                         const std::vector<FileSummary>& files, const std::string& list) {
  const inspect::Inspection inspection = inspect::inspectHandheld(imageOfTables(check.tables()));
  inspect::PreviewHeader header;
  header.noteWord = "finding";
  std::vector<PreviewNote> notes;
  size_t loaded = 0;
  size_t modelFiles = 0;
  std::string names;
  for (const FileSummary& file : files) {
    // Compares addresses, so the loop must go by reference: a copy would never equal the first
    // entry.
    const bool isList = !list.empty() && &file == &files.front();
    if (!isList) {
      names += (names.empty() ? "" : ", ") + file.file;
      ++modelFiles;
    }
    // The files a sync loads are its models 1, 2, 3, ... in their order.
    const bool isModel = file.loaded;
    // The list is left out because it never counts as loaded, though it is no model a sync could
    // skip.
    if (!isModel && !isList && file.errors > 0)
      header.notices.push_back(file.file + " would not reach the handheld: a sync skips it (" +
                               std::to_string(file.errors) +
                               (file.errors == 1 ? " error" : " errors") + ", listed below)");
    for (size_t i = file.findingsBegin; i < file.findingsEnd; ++i) {
      // Findings of the list or of a refused file keep a default note, as no model in the image is
      // theirs.
      const Finding& f = findings[i];
      PreviewNote n = isModel ? placed(f, loaded) : PreviewNote{};
      n.severity = std::string(severityWord(f.severity));
      n.where = where(f);
      n.message = f.message + " [" + f.code + "]";
      notes.push_back(std::move(n));
    }
    // Raised only after the file's own notes are placed. With a.xml loaded, b.xml refused and
    // c.xml loaded, c.xml's notes go to model index 1.
    if (isModel) ++loaded;
  }
  header.title = "Models a HotSync would write, from " + std::to_string(modelFiles) +
                 (modelFiles == 1 ? " file" : " files");
  if (!list.empty()) header.title += " of " + list;
  header.source = "Checked by orvend-check " ORVEND_VERSION ": " + names + ". " +
                  std::to_string(loaded) + (loaded == 1 ? " model" : " models") +
                  " would reach the handheld; nothing was synced.";
  return inspect::renderHtmlPreview(header, inspection, notes);
}

}  // namespace check
