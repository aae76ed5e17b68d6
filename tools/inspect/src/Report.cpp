/*
 * Renders a finished inspection as readable text or as one JSON document, written to a stream the
 * caller supplies. Both forms walk the same nested data, from models down to pages, variables and
 * value items, and neither changes it nor keeps state between calls. Record texts pass through
 * utf8() on their way out. The text form groups variables under their pages, while the JSON form
 * keeps them in a flat array in which each carries its page number. Problems follow the models in
 * both forms.
 */
#include "inspect/Report.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "codepage/CodePage.h"
#include "pdbstore/HandheldCommit.h"
#include "transfer/FieldList.h"

namespace inspect {
namespace {

using nlohmann::ordered_json;
using orvend::NumberedText;
using orvend::ValueItem;

// The coefficients of a model, one per field of its coefficient text. An
// empty text is shown as no coefficients: it is what a model without "beta"
// elements leaves, as do "beta" elements that are all empty.
std::vector<std::string> coefficients(const std::string& betas) {
  std::vector<std::string> out;
  if (betas.empty()) return out;
  // Each field is copied into its own string, so the result stays valid after betas is gone;
  // modelJson passes a temporary.
  for (std::string_view field : orvend::splitFields(betas)) out.emplace_back(field);
  return out;
}

// Expects a non-null word, where the empty string marks a code without a name: an empty word with
// code 7 gives "unknown (7)".
std::string wordOrCode(const char* word, uint16_t code) {
  return *word ? std::string(word) : "unknown (" + std::to_string(code) + ")";
}

// ---- text ----

void writeVariable(const InspectedVariable& v, std::ostream& out) {
  const orvend::VariableRecord& var = v.variable;
  out << "    Variable " << var.variableNumber << ": " << utf8(var.name) << "\n";
  out << "      type " << wordOrCode(kindWord(var.kind), var.kind) << ", input "
      << wordOrCode(inputStyleWord(var.inputStyle), var.inputStyle) << ", default \""
      << utf8(var.defaultValue) << "\", dummy \"" << utf8(var.dummy) << "\"\n";
  // Key 0 means the variable has no value list, so nothing more is printed; a list with a key but
  // no joined items still gets its line, marked "(no items)".
  if (var.valueListId == 0) return;
  out << "      value list " << var.valueListId << ":";
  if (v.items.empty()) out << " (no items)";
  out << "\n";
  for (const ValueItem& item : v.items)
    out << "        " << utf8(item.code) << " = " << utf8(item.label) << "\n";
}

void writeModel(const InspectedModel& m, std::ostream& out) {
  const orvend::ModelRecord& model = m.model;
  out << "Model " << model.modelNumber << ": " << utf8(model.title) << "\n";
  out << "  Author:       " << utf8(model.author) << "\n";
  out << "  Date:         " << utf8(model.date) << "\n";
  out << "  Outcome:      " << utf8(model.outcome) << "\n";
  out << "  Description:  " << utf8(model.description) << "\n";
  out << "  MSE:          " << utf8(model.mse) << "\n";
  out << "  Coefficients: " << utf8(model.betas) << "\n";
  // Any nonzero showCI counts as shown, so a record holding 2 prints "shown" here and is also
  // listed among the problems.
  out << "  Confidence interval: " << (model.showCI ? "shown" : "not shown") << "\n";
  // This is the count stored in the model record, not the number of pages printed below it, and
  // the two can differ.
  out << "  Pages: " << model.pageCount << "\n";
  // Marks the variables already printed, by position in m.variables. The inspection keeps both
  // entries when a page number appears twice, so without the marks a variable on page 1 would be
  // printed under each of two pages numbered 1.
  std::vector<bool> shown(m.variables.size(), false);
  for (const NumberedText& page : m.pages) {
    out << "  Page " << page.number << ": " << utf8(page.text) << "\n";
    for (size_t i = 0; i < m.variables.size(); ++i) {
      if (shown[i] || m.variables[i].variable.page != page.number) continue;
      shown[i] = true;
      writeVariable(m.variables[i], out);
    }
  }
  // Variables left unmarked name a page the model lacks, or no pages were loaded at all. They are
  // printed here so that none is lost, with the heading written only before the first one.
  bool header = false;
  for (size_t i = 0; i < m.variables.size(); ++i) {
    if (shown[i]) continue;
    if (!header) out << "  On no page of the model:\n";
    header = true;
    writeVariable(m.variables[i], out);
  }
  if (!m.matrixRows.empty()) out << "  Matrix:\n";
  for (const NumberedText& row : m.matrixRows)
    out << "    Row " << row.number << ": " << utf8(row.text) << "\n";
}

// ---- JSON ----

ordered_json variableJson(const InspectedVariable& v) {
  const orvend::VariableRecord& var = v.variable;
  // Made an array at once because a default-constructed JSON value is null; a variable without
  // items then gives [] instead of null.
  ordered_json values = ordered_json::array();
  for (const ValueItem& item : v.items)
    values.push_back(
        {{"index", item.index}, {"code", utf8(item.code)}, {"label", utf8(item.label)}});
  // Each inner list is a pair that starts with a string, which makes nlohmann build an object
  // rather than an array, and ordered_json keeps the keys in this order. The raw codes stand
  // beside their words, so an unknown kind still shows its number while "type" is empty.
  return {{"number", var.variableNumber},
          {"record", v.record},
          {"name", utf8(var.name)},
          {"page", var.page},
          {"kind", var.kind},
          {"type", kindWord(var.kind)},
          {"inputStyle", var.inputStyle},
          {"input", inputStyleWord(var.inputStyle)},
          {"default", utf8(var.defaultValue)},
          {"dummy", utf8(var.dummy)},
          {"valueListId", var.valueListId},
          {"values", values}};
}

ordered_json modelJson(const InspectedModel& m) {
  const orvend::ModelRecord& model = m.model;
  ordered_json pages = ordered_json::array();
  for (const NumberedText& page : m.pages)
    pages.push_back({{"number", page.number}, {"title", utf8(page.text)}});
  ordered_json variables = ordered_json::array();
  for (const InspectedVariable& v : m.variables) variables.push_back(variableJson(v));
  ordered_json rows = ordered_json::array();
  for (const NumberedText& row : m.matrixRows)
    rows.push_back({{"number", row.number}, {"values", utf8(row.text)}});
  // "record" is null for a model that was put together from the numbers in other databases because
  // Orvend-Th01 was not loaded. "betas" holds the whole coefficient text and "coefficients" the
  // same text split into fields.
  return {{"number", model.modelNumber},
          {"record", m.record ? ordered_json(*m.record) : ordered_json(nullptr)},
          {"title", utf8(model.title)},
          {"author", utf8(model.author)},
          {"date", utf8(model.date)},
          {"outcome", utf8(model.outcome)},
          {"description", utf8(model.description)},
          {"mse", utf8(model.mse)},
          {"betas", utf8(model.betas)},
          {"coefficients", coefficients(utf8(model.betas))},
          {"showCI", model.showCI != 0},
          {"pageCount", model.pageCount},
          {"pages", pages},
          {"variables", variables},
          {"matrix", rows}};
}

// Gives one entry per expected database, found or not. A file that exists but could not be read
// has "present" true and an "error", without "records"; a missing one has only its name and
// "present" false.
ordered_json databasesJson(const HandheldImage& image) {
  ordered_json list = ordered_json::array();
  for (const ExpectedDatabase& expected : expectedDatabases()) {
    const LoadedDatabase* loaded = image.database(expected.table);
    const std::string& cause = image.unreadableCause(expected.table);
    ordered_json d = {{"name", expected.name}, {"present", loaded != nullptr || !cause.empty()}};
    if (!cause.empty()) d["error"] = cause;
    // These keys exist only for a loaded database, so a reader of the JSON must not count on them.
    if (loaded) {
      d["path"] = loaded->path;
      d["creator"] = fourCharText(loaded->db.creator);
      d["type"] = fourCharText(loaded->db.type);
      d["records"] = loaded->db.records.size();
    }
    list.push_back(std::move(d));
  }
  return list;
}

}  // namespace

// An absent text becomes an empty string, so the reports show absent and empty texts alike.
std::string utf8(const orvend::Text& text) {
  return text ? codepage::ansiToUtf8(*text) : std::string();
}

void writeProblems(const std::vector<Problem>& problems, std::ostream& out) {
  out << problems.size() << (problems.size() == 1 ? " problem:\n" : " problems:\n");
  for (const Problem& p : problems) {
    out << "  " << p.database;
    // Tests whether a record is given, not its value, so record 0 is printed too; positions count
    // from 0.
    if (p.record) out << " record " << *p.record;
    out << ": " << p.message << "\n";
  }
}

// A null "record" marks a problem of the database as a whole, such as a wrong creator.
ordered_json problemsJson(const std::vector<Problem>& problems) {
  ordered_json list = ordered_json::array();
  for (const Problem& p : problems)
    list.push_back({{"database", p.database},
                    {"record", p.record ? ordered_json(*p.record) : ordered_json(nullptr)},
                    {"message", p.message}});
  return list;
}

void writeTextReport(const HandheldImage& image, const Inspection& inspection, std::ostream& out) {
  out << (image.fromFolder ? "Handheld folder " : "Databases ") << image.source << "\n";
  if (image.interruptedHotSync) out << "  " << image.interruptedNotice << "\n";
  for (const ExpectedDatabase& expected : expectedDatabases()) {
    const std::string state = databaseStateText(image, expected.table);
    if (!state.empty()) out << "  " << expected.name << ": " << state << "\n";
  }
  out << "\n";
  if (inspection.models.empty()) out << "No models.\n\n";
  for (const InspectedModel& m : inspection.models) {
    writeModel(m, out);
    out << "\n";
  }
  // Items land here only when the variables database is not loaded, since the lists' owners are
  // then unknown.
  if (!inspection.unjoinedItems.empty()) {
    out << "Value items (Orvend-Th03 not given, so not joined to variables):\n";
    for (const auto& [index, item] : inspection.unjoinedItems)
      out << "  list " << item.valueListId << " item " << item.index << ": " << utf8(item.code)
          << " = " << utf8(item.label) << "\n";
    out << "\n";
  }
  // Returning here keeps writeProblems from adding a "0 problems:" heading.
  if (inspection.clean()) {
    out << "No problems found.\n";
    return;
  }
  writeProblems(inspection.problems, out);
}

void writeJsonReport(const HandheldImage& image, const Inspection& inspection, std::ostream& out) {
  ordered_json models = ordered_json::array();
  for (const InspectedModel& m : inspection.models) models.push_back(modelJson(m));
  ordered_json unjoined = ordered_json::array();
  for (const auto& [index, item] : inspection.unjoinedItems)
    unjoined.push_back({{"record", index},
                        {"valueListId", item.valueListId},
                        {"index", item.index},
                        {"code", utf8(item.code)},
                        {"label", utf8(item.label)}});
  // The document is built in full before anything reaches the stream. The replace handler in the
  // dump matters because nlohmann's default one throws on invalid UTF-8, and a file path may hold
  // such bytes.
  ordered_json doc = {{"format", kInspectFormat},
                      {"source", image.source},
                      {"fromFolder", image.fromFolder},
                      {"interruptedHotSync", image.interruptedHotSync},
                      {"databases", databasesJson(image)},
                      {"models", models},
                      {"unjoinedValueItems", unjoined},
                      {"problems", problemsJson(inspection.problems)},
                      {"unreadable", image.errors},
                      {"clean", inspection.clean()}};
  // Paths are bytes; a byte sequence that is not UTF-8 shows as U+FFFD.
  out << doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace inspect
