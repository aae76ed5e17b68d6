#include "inspect/Inspection.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "check/NumberText.h"
#include "inspect/HandheldRecords.h"
#include "inspect/Report.h"
#include "transfer/ModelRefusal.h"

namespace inspect {
namespace {

using orvend::ModelRecord;
using orvend::NumberedText;
using orvend::ValueItem;
using orvend::VariableRecord;

// The record index travels along because records that do not decode are left out, so a position in
// the vector need not be the index in the database.
template <class Record>
using Decoded = std::vector<std::pair<size_t, Record>>;  // record index, record

std::string num(size_t n) { return std::to_string(n); }

// A header date (seconds since 1904-01-01) as "2004-11-09 05:46:40 UTC".
std::string palmDateText(uint32_t seconds) {
  const std::time_t unix = std::time_t(int64_t(seconds) - int64_t(pdbstore::kPalmEpochOffset));
  std::tm utc{};
  char text[32] = "?";
  if (gmtime_r(&unix, &utc)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

class Inspector {
 public:
  explicit Inspector(const HandheldImage& image) : image_(image) {}

  Inspection run() {
    checkHeaders();
    checkWriteOrder();
    auto models = decodeAll<ModelRecord>(Table::Models, decodeModelRecord);
    auto pages = decodeAll<NumberedText>(Table::Pages, decodeNumberedText);
    auto variables = decodeAll<VariableRecord>(Table::Variables, decodeVariableRecord);
    auto rows = decodeAll<NumberedText>(Table::MatrixRows, decodeNumberedText);
    auto items = decodeAll<ValueItem>(Table::ValueItems, decodeValueItem);
    placeModels(models, pages, variables, rows);
    placePages(pages);
    checkPageCounts();
    placeVariables(variables);
    placeRows(rows);
    placeValueItems(items);
    checkValueListsFilled();
    checkRangeLabels();
    checkSameLabels();
    checkNumbers();
    checkMatrixSize();
    checkEmptyModels();
    return std::move(out_);
  }

 private:
  // True for a database that was read and parsed, even if its header is wrong or some of its
  // records do not decode.
  bool has(Table t) const { return image_.database(t) != nullptr; }

  void problem(Table t, std::optional<size_t> record, std::string message) {
    out_.problems.push_back({expectedDatabase(t).name, record, std::move(message)});
  }
  void modelProblem(Table t, std::optional<size_t> record, std::string message) {
    out_.problems.push_back({expectedDatabase(t).name, record, std::move(message), true});
  }

  // A wrong creator or type is only reported; the records are decoded all the same. A database not
  // among single files given is no problem.
  void checkHeaders() {
    for (const ExpectedDatabase& expected : expectedDatabases()) {
      const LoadedDatabase* loaded = image_.database(expected.table);
      if (!loaded) {
        // A file that is there but cannot be read is not missing.
        if (const std::string& cause = image_.unreadableCause(expected.table); !cause.empty())
          problem(expected.table, {}, "unreadable: " + cause);
        else if (image_.fromFolder)
          problem(expected.table, {},
                  "missing: the folder has no " + pdbstore::databaseFileName(expected.name));
        continue;
      }
      if (loaded->db.creator != expectedCreator())
        problem(expected.table, {},
                "creator is '" + fourCharText(loaded->db.creator) + "', expected '" +
                    fourCharText(expectedCreator()) + "'");
      if (loaded->db.type != expected.type)
        problem(expected.table, {},
                "type is '" + fourCharText(loaded->db.type) + "', expected '" +
                    fourCharText(expected.type) + "'");
    }
  }

  // A HotSync writes Th01, Th02, Th03, Th05 and Th06 in this order and the
  // Sync Manager stamps each with the time of its close, so within one set
  // no database is older than one written before it. A set that mixes two
  // HotSyncs (a sync that stopped part way, a file copied in) shows a later
  // database older than an earlier one. Only a clock set back during a sync
  // could make one HotSync look so; a date of 0 was never stamped.
  void checkWriteOrder() {
    const ExpectedDatabase* previous = nullptr;
    uint32_t previousDate = 0;
    for (const ExpectedDatabase& expected : expectedDatabases()) {
      const LoadedDatabase* loaded = image_.database(expected.table);
      if (!loaded || loaded->db.modificationDate == 0) continue;
      const uint32_t date = loaded->db.modificationDate;
      if (previous && date < previousDate)
        problem(expected.table, {},
                "last written " + palmDateText(date) + ", before " + previous->name + " (" +
                    palmDateText(previousDate) +
                    "), which a HotSync writes first: the databases come from different "
                    "HotSyncs (the next HotSync that overwrites the handheld writes all five "
                    "anew)");
      previous = &expected;
      previousDate = date;
    }
  }

  // Returns the records that decode, each with its index, and reports the others. If record 1 of
  // three fails, the result holds 0 and 2. A database that is not there gives an empty result
  // without a problem, as checkHeaders() deals with that.
  template <class Record>
  Decoded<Record> decodeAll(Table t, bool (*decode)(std::string_view, Record*, std::string*)) {
    Decoded<Record> decoded;
    const LoadedDatabase* loaded = image_.database(t);
    if (!loaded) return decoded;
    for (size_t i = 0; i < loaded->db.records.size(); ++i) {
      Record record;
      std::string error;
      if (decode(loaded->db.records[i].bytes, &record, &error))
        decoded.emplace_back(i, std::move(record));
      else
        problem(t, i, "does not decode: " + error);
    }
    return decoded;
  }

  // The pointer is into out_.models and would dangle if that vector grew. Only placeModels() adds
  // to it, and that is done before the first lookup.
  InspectedModel* findModel(uint16_t modelNumber) {
    auto it = modelIndex_.find(modelNumber);
    return it == modelIndex_.end() ? nullptr : &out_.models[it->second];
  }

  // The models of Orvend-Th01, or, without it, one per model number that
  // the other databases use, in the order of the numbers.
  void placeModels(Decoded<ModelRecord>& models, const Decoded<NumberedText>& pages,
                   const Decoded<VariableRecord>& variables, const Decoded<NumberedText>& rows) {
    if (!has(Table::Models)) {
      std::vector<uint16_t> numbers;
      for (const auto& [i, p] : pages) numbers.push_back(p.modelNumber);
      for (const auto& [i, v] : variables) numbers.push_back(v.modelNumber);
      for (const auto& [i, r] : rows) numbers.push_back(r.modelNumber);
      std::sort(numbers.begin(), numbers.end());
      numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
      for (uint16_t n : numbers) {
        InspectedModel m;
        m.model.modelNumber = n;
        modelIndex_[n] = out_.models.size();
        out_.models.push_back(std::move(m));
      }
      return;
    }
    for (auto& [index, model] : models) {
      const size_t expected = index + 1;
      if (model.modelNumber != expected)
        problem(Table::Models, index,
                "model number " + num(model.modelNumber) + " where " + num(expected) +
                    " was expected (the models are numbered 1, 2, 3, ... in record order)");
      checkModelBytes(index, model);
      if (modelIndex_.count(model.modelNumber)) continue;  // shown once, by its first record
      modelIndex_[model.modelNumber] = out_.models.size();
      InspectedModel m;
      m.record = index;
      m.model = std::move(model);
      out_.models.push_back(std::move(m));
    }
  }

  // showCI is 1 for "Yes" and 0 otherwise; the reserved byte is always 0.
  void checkModelBytes(size_t index, const ModelRecord& model) {
    const std::string what = "model " + num(model.modelNumber);
    if (model.showCI > 1)
      problem(Table::Models, index,
              what + " has showCI " + num(model.showCI) + " (a HotSync writes 0 or 1)");
    if (model.reserved != 0)
      problem(Table::Models, index,
              what + " has the reserved byte " + num(model.reserved) + " (a HotSync writes 0)");
  }

  void placePages(Decoded<NumberedText>& pages) {
    for (auto& [index, page] : pages) {
      InspectedModel* m = findModel(page.modelNumber);
      // Happens only with Orvend-Th01 at hand: without it, placeModels() has made a model for
      // every number the pages use.
      if (!m) {
        problem(Table::Pages, index,
                "page " + num(page.number) + " of model " + num(page.modelNumber) +
                    ", which Orvend-Th01 does not hold");
        continue;
      }
      for (const NumberedText& other : m->pages)
        if (other.number == page.number)
          problem(
              Table::Pages, index,
              "page " + num(page.number) + " of model " + num(page.modelNumber) + " appears twice");
      // A repeated page is kept as well, so it counts in checkPageCounts(): pages 1, 2, 2 against
      // a pageCount of 2 give a second problem. pages and pageRecords grow together, so that one
      // index serves both.
      m->pages.push_back(std::move(page));
      m->pageRecords.push_back(index);
    }
  }

  void checkPageCounts() {
    // Both databases are needed: without Orvend-Th01 pageCount is no value from the handheld, and
    // without Orvend-Th02 every model would seem to lack its pages.
    if (!has(Table::Models) || !has(Table::Pages)) return;
    for (const InspectedModel& m : out_.models)
      if (m.model.pageCount != m.pages.size())
        problem(Table::Models, m.record,
                "model " + num(m.model.modelNumber) + " has pageCount " + num(m.model.pageCount) +
                    " but Orvend-Th02 holds " + num(m.pages.size()) +
                    (m.pages.size() == 1 ? " page of it" : " pages of it"));
  }

  void placeVariables(Decoded<VariableRecord>& variables) {
    for (auto& [index, variable] : variables) {
      const std::string what =
          "variable " + num(variable.variableNumber) + " of model " + num(variable.modelNumber);
      InspectedModel* m = findModel(variable.modelNumber);
      if (!m) {
        problem(Table::Variables, index, what + ", which Orvend-Th01 does not hold");
        continue;
      }
      const size_t expected = m->variables.size() + 1;
      if (variable.variableNumber != expected)
        problem(Table::Variables, index,
                what + ": variable number " + num(variable.variableNumber) + " where " +
                    num(expected) + " was expected");
      checkVariablePage(*m, index, variable, what);
      checkValueListKey(index, variable, what);
      if (variable.extraText && !variable.extraText->empty())
        problem(Table::Variables, index,
                what + " has the text \"" + utf8(variable.extraText) +
                    "\" after its dummy text, where a HotSync writes an empty one");
      if (!*kindWord(variable.kind))
        problem(Table::Variables, index, what + ": unknown type code " + num(variable.kind));
      if (!*inputStyleWord(variable.inputStyle))
        problem(Table::Variables, index,
                what + ": unknown input style code " + num(variable.inputStyle));
      if (variable.valueListId != 0) {
        auto [it, inserted] = listOwner_.try_emplace(
            variable.valueListId, std::make_pair(m - out_.models.data(), m->variables.size()));
        if (!inserted)
          problem(Table::Variables, index,
                  what + ": value list " + num(variable.valueListId) +
                      " belongs to another variable as well, Orvend-Th03 record " +
                      num(out_.models[it->second.first].variables[it->second.second].record));
      }
      m->variables.push_back({index, std::move(variable), {}, {}});
    }
  }

  void checkVariablePage(const InspectedModel& m, size_t index, const VariableRecord& variable,
                         const std::string& what) {
    // Without Orvend-Th02 no page is known, and every variable would be reported.
    if (!has(Table::Pages)) return;
    for (const NumberedText& page : m.pages)
      if (page.number == variable.page) return;
    problem(Table::Variables, index,
            what + " is on page " + num(variable.page) + ", which model " +
                num(variable.modelNumber) + " does not have");
  }

  // A variable with continuous input has no value list (key 0); any other
  // has the key modelNumber * 100 + variableNumber. A HotSync refuses a model
  // whose keys would pass 65535 or reach the next model's, so the key never
  // wraps.
  void checkValueListKey(size_t index, const VariableRecord& variable, const std::string& what) {
    if (variable.inputStyle == orvend::kInputContinuous) {
      if (variable.valueListId != 0)
        problem(Table::Variables, index,
                what + " has continuous input and yet value list " + num(variable.valueListId) +
                    " (a HotSync gives it none)");
      return;
    }
    const uint32_t key = orvend::valueListKey(variable.modelNumber, variable.variableNumber);
    if (variable.valueListId != key)
      problem(Table::Variables, index,
              what + " has value list " + num(variable.valueListId) + " where a HotSync gives it " +
                  num(key) + " (model number x 100 + variable number)");
  }

  // Row numbers are not checked for gaps or repeats; rows stay in record order, with rowRecords in
  // step.
  void placeRows(Decoded<NumberedText>& rows) {
    for (auto& [index, row] : rows) {
      InspectedModel* m = findModel(row.modelNumber);
      if (!m) {
        problem(Table::MatrixRows, index,
                "matrix row " + num(row.number) + " of model " + num(row.modelNumber) +
                    ", which Orvend-Th01 does not hold");
        continue;
      }
      m->matrixRows.push_back(std::move(row));
      m->rowRecords.push_back(index);
    }
  }

  void placeValueItems(Decoded<ValueItem>& items) {
    for (auto& [index, item] : items) {
      // Without Orvend-Th03 no list has an owner, so items are kept apart instead of each being
      // reported as belonging to no variable.
      if (!has(Table::Variables)) {
        out_.unjoinedItems.emplace_back(index, std::move(item));
        continue;
      }
      auto it = listOwner_.find(item.valueListId);
      if (it == listOwner_.end()) {
        problem(Table::ValueItems, index,
                "value item " + num(item.index) + " of list " + num(item.valueListId) +
                    ", which belongs to no variable");
        continue;
      }
      // The reference holds, as neither models nor variables are added any more at this stage.
      InspectedVariable& owner = out_.models[it->second.first].variables[it->second.second];
      // Item indexes start at 0 in each list, so the number of items already placed is the next
      // one expected. Indexes 0, 2 report the 2, where 1 was expected, and the item is still
      // added.
      if (item.index != owner.items.size())
        problem(Table::ValueItems, index,
                "value item of list " + num(item.valueListId) + " has index " + num(item.index) +
                    " where " + num(owner.items.size()) + " was expected");
      owner.items.push_back(std::move(item));
      owner.itemRecords.push_back(index);
    }
  }

  void checkValueListsFilled() {
    if (!has(Table::ValueItems)) return;
    for (const InspectedModel& m : out_.models)
      for (const InspectedVariable& v : m.variables)
        // A continuous variable's key is reported as such, not its list.
        if (v.variable.valueListId != 0 && v.items.empty() &&
            v.variable.inputStyle != orvend::kInputContinuous)
          problem(Table::Variables, v.record,
                  "variable " + num(v.variable.variableNumber) + " of model " +
                      num(v.variable.modelNumber) + " has value list " +
                      num(v.variable.valueListId) + " but Orvend-Th06 holds no item of it");
  }

  // The items of a categorized variable are the ranges around its cut points
  // v0 .. v(n-2): "< v0", "v0 - v1", ..., "v(n-2) <" (one item: "< v0"). Each
  // label but the first starts with the cut point the one before it ends
  // with, so the chain is followed from the first label on. Only lists whose
  // items are all there in order are followed (gaps are reported already).
  void checkRangeLabels() {
    for (const InspectedModel& m : out_.models)
      for (const InspectedVariable& v : m.variables) {
        if (v.variable.kind != orvend::kKindCategorized || v.items.empty()) continue;
        bool inOrder = true;
        for (size_t i = 0; i < v.items.size(); ++i) inOrder &= v.items[i].index == i;
        if (inOrder) checkRangeChain(v);
      }
  }

  void checkRangeChain(const InspectedVariable& v) {
    const size_t n = v.items.size();
    std::string cut;  // the cut point the label before ends with
    for (size_t i = 0; i < n; ++i) {
      const std::string label = v.items[i].label.value_or("");
      std::string expected;  // the label's fixed part
      bool fits;
      if (i == 0) {
        expected = "< ";
        fits = label.rfind(expected, 0) == 0;
        if (fits) cut = label.substr(expected.size());
      } else if (i == n - 1) {
        expected = cut + " <";
        fits = label == expected;
      } else {
        expected = cut + " - ";
        fits = label.rfind(expected, 0) == 0;
        if (fits) cut = label.substr(expected.size());
      }
      if (fits) continue;
      const std::string shown = i == n - 1 && i > 0 ? expected : expected + "...";
      problem(Table::ValueItems, v.itemRecords[i],
              "variable " + num(v.variable.variableNumber) + " of model " +
                  num(v.variable.modelNumber) + " is categorized, yet item " + num(i) +
                  " of its value list " + num(v.variable.valueListId) + " is labelled \"" +
                  utf8(v.items[i].label) + "\", not \"" + utf8(shown) +
                  "\" (a categorized variable's items are the ranges \"< a\", \"a - b\", ..., "
                  "\"z <\")");
      return;  // the labels after it follow from this one
    }
  }

  // Two items of one value list with the same label: two choices on the
  // handheld that no one can tell apart (a character Windows-1252 lacks
  // became '?' in both, say).
  void checkSameLabels() {
    for (const InspectedModel& m : out_.models)
      for (const InspectedVariable& v : m.variables) {
        std::map<std::string, size_t> seen;  // label -> item position
        for (size_t i = 0; i < v.items.size(); ++i) {
          const std::string label = v.items[i].label.value_or("");
          if (label.empty()) continue;
          const auto [first, fresh] = seen.emplace(label, i);
          if (fresh) continue;
          modelProblem(Table::ValueItems, v.itemRecords[i],
                  "items " + num(v.items[first->second].index) + " and " + num(v.items[i].index) +
                      " of the value list of variable " + num(v.variable.variableNumber) +
                      " of model " + num(v.variable.modelNumber) + " are both labelled \"" +
                      utf8(label) + "\": two choices no one can tell apart");
          break;  // one per list
        }
      }
  }

  // The numbers the handheld computes with: each coefficient (the betas
  // split at ';'), the MSE and each value of each matrix row.
  void checkNumbers() {
    for (const InspectedModel& m : out_.models) {
      const std::string what = "model " + num(m.model.modelNumber);
      if (m.record) {
        const std::string betas = m.model.betas.value_or("");
        if (!betas.empty()) {
          checkList(Table::Models, *m.record, betas, [&](size_t k) {
            return what + ": coefficient " + num(k);
          });
        }
        if (const std::string mse = m.model.mse.value_or(""); !mse.empty()) {
          checkList(Table::Models, *m.record, mse, [&](size_t) { return what + ": the MSE"; });
        }
      }
      for (size_t r = 0; r < m.matrixRows.size(); ++r) {
        checkList(Table::MatrixRows, m.rowRecords[r], m.matrixRows[r].text.value_or(""),
                  [&](size_t k) {
                    return what + ": value " + num(k) + " of matrix row " +
                           num(m.matrixRows[r].number);
                  });
      }
    }
  }

  // The first item of text (split at ';') the handheld does not read as a
  // number, named by what(its position from 1).
  template <typename What>
  void checkList(Table t, size_t record, const std::string& ansi, What what) {
    const std::string text = utf8(ansi);
    size_t k = 1;
    for (size_t start = 0;; ++k) {
      const size_t end = std::min(text.find(';', start), text.size());
      const std::string_view item = std::string_view(text).substr(start, end - start);
      if (!check::isPlainNumber(item)) {
        modelProblem(t, record, check::numberMessage(what(k), item, check::judgeNumber(item)));
        return;
      }
      if (end == text.size()) return;
      start = end + 1;
    }
  }

  // The covariance matrix of the coefficients: one row per coefficient, and
  // in each row one value per coefficient.
  void checkMatrixSize() {
    for (const InspectedModel& m : out_.models) {
      const std::string betas = m.model.betas.value_or("");
      if (!m.record || betas.empty() || m.matrixRows.empty()) continue;
      const size_t coefficients = static_cast<size_t>(std::count(betas.begin(), betas.end(), ';')) + 1;
      const std::string what = "model " + num(m.model.modelNumber);
      if (m.matrixRows.size() != coefficients) {
        modelProblem(Table::MatrixRows, m.rowRecords.front(),
                what + " has " + num(m.matrixRows.size()) + " matrix rows for " +
                    num(coefficients) +
                    " coefficients: a covariance matrix has one row per coefficient (is a "
                    "coefficient missing, or one too many?)");
      }
      for (size_t r = 0; r < m.matrixRows.size(); ++r) {
        const std::string text = m.matrixRows[r].text.value_or("");
        const size_t values = static_cast<size_t>(std::count(text.begin(), text.end(), ';')) + 1;
        if (values == coefficients) continue;
        modelProblem(Table::MatrixRows, m.rowRecords[r],
                what + ": matrix row " + num(m.matrixRows[r].number) + " has " + num(values) +
                    " values for " + num(coefficients) + " coefficients");
        break;  // the rows after it are likely the same
      }
    }
  }

  // A model file that parses but holds no model still becomes a model: one
  // without a title, variables, pages or coefficients, which the handheld
  // shows as an empty entry.
  void checkEmptyModels() {
    if (!has(Table::Models) || !has(Table::Variables)) return;
    for (const InspectedModel& m : out_.models) {
      const ModelRecord& model = m.model;
      if (model.title.value_or("").empty() && model.betas.value_or("").empty() &&
          model.pageCount == 0 && m.pages.empty() && m.variables.empty())
        problem(Table::Models, m.record,
                "model " + num(model.modelNumber) +
                    " is empty: no title, no variables, no pages and no coefficients (its model "
                    "file holds no model description; mend it or take it out of XMLFiles.txt)");
    }
  }

  // Held by reference, so the image must outlive the Inspector; inspectHandheld() uses it within a
  // single expression.
  const HandheldImage& image_;
  Inspection out_;
  std::map<uint16_t, size_t> modelIndex_;  // model number -> out_.models
  // valueListId -> (model, variable) positions in out_.models
  std::map<uint16_t, std::pair<size_t, size_t>> listOwner_;
};

}  // namespace

const char* kindWord(uint16_t kind) { return orvend::wordOfCode(orvend::kKindWords, kind); }

const char* inputStyleWord(uint16_t inputStyle) {
  return orvend::wordOfCode(orvend::kInputStyleWords, inputStyle);
}

Inspection inspectHandheld(const HandheldImage& image) { return Inspector(image).run(); }

}  // namespace inspect
