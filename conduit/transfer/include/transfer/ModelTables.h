// The in-memory model of one transfer: the records of the file being read
// (PendingModel) and the five flat tables that reach the handheld
// (ModelTables). Both are process-wide singletons without locks, touched only
// by the transfer on the thread that runs OpenConduit.
//
// Texts are 8-bit, in the Windows-1252 code page, owned by their record. An
// absent text is an empty optional; releasing a text or a record is a reset.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvend {

using Text = std::optional<std::string>;

// The codes of VariableRecord::kind and ::inputStyle.
enum : uint16_t {
  kKindContinuous = 0,
  kKindCategorical = 1,
  kKindCategorized = 2,
};
enum : uint16_t {
  kInputCheckButtons = 0,
  kInputContinuous = 1,
  kInputPulldown = 2,
  kInputGroupedButtons = 3,
};

// The word a model file gives for each of those codes; tools that show the
// codes use the same words.
struct CodeWord {
  const char* word;
  uint16_t code;
};
inline constexpr CodeWord kKindWords[] = {
    {"continuous", kKindContinuous},
    {"categorical", kKindCategorical},
    {"categorized", kKindCategorized},
};
inline constexpr CodeWord kInputStyleWords[] = {
    {"checkbuttons", kInputCheckButtons},
    {"continuous", kInputContinuous},
    {"pulldown", kInputPulldown},
    {"groupedbuttons", kInputGroupedButtons},
};

// The code of word in words; false for a word the table does not have.
template <size_t N>
constexpr bool codeOfWord(const CodeWord (&words)[N], std::string_view word, uint16_t* code) {
  for (const CodeWord& w : words) {
    if (word == w.word) {
      *code = w.code;
      return true;
    }
  }
  return false;
}
// The word of code in words; "" for a code the table does not have.
template <size_t N>
constexpr const char* wordOfCode(const CodeWord (&words)[N], uint16_t code) {
  for (const CodeWord& w : words) {
    if (code == w.code) return w.word;
  }
  return "";
}

// One model, one loaded file; one record of Orvend-Th01.
struct ModelRecord {
  uint16_t modelNumber = 0;
  uint16_t pageCount = 0;
  uint8_t showCI = 0;
  uint8_t reserved = 0;
  Text title;
  Text mse;
  Text description;
  Text betas;
  Text author;
  Text date;
  Text outcome;
};

// A page (Orvend-Th02) or a matrix row (Orvend-Th05).
struct NumberedText {
  uint16_t modelNumber = 0;
  uint16_t number = 0;
  Text text;
};

// One input variable; one record of Orvend-Th03. values and encoding feed the
// variable's value items and are not part of its record.
struct VariableRecord {
  uint16_t modelNumber = 0;
  uint16_t variableNumber = 0;
  uint16_t page = 0;
  uint16_t kind = 0;
  uint16_t inputStyle = 0;
  uint16_t valueListId = 0;
  Text name;
  Text defaultValue;
  Text dummy;
  Text extraText;  // never filled
  Text values;
  Text encoding;
};

// One entry of a variable's value list; one record of Orvend-Th06.
struct ValueItem {
  uint16_t valueListId = 0;
  uint16_t index = 0;
  Text code;
  Text label;
};

// An ordered list of owned records. A released place holds a null pointer.
template <class Record>
using RecordList = std::vector<std::unique_ptr<Record>>;

// The most records one table, and so one handheld database, holds.
constexpr size_t kMaxTableRecords = 65535;

struct ModelTables {
  RecordList<ModelRecord> models;        // Orvend-Th01
  RecordList<NumberedText> pages;        // Orvend-Th02
  RecordList<VariableRecord> variables;  // Orvend-Th03
  RecordList<NumberedText> matrixRows;   // Orvend-Th05
  RecordList<ValueItem> valueItems;      // Orvend-Th06
};

// The counts the counting pass takes over one document, wrapping modulo
// 65536, plus the running count of value items.
struct NodeCounts {
  uint16_t variableCount = 0;
  uint16_t pageCount = 0;
  uint16_t rowCount = 0;
  uint16_t valueItemCount = 0;
};

// What the reader has built for the current file.
struct PendingModel {
  std::unique_ptr<ModelRecord> model;
  NodeCounts counts;
  // The counting pass's counts without wrapping.
  uint32_t variableTotal = 0;
  uint32_t pageTotal = 0;
  uint32_t rowTotal = 0;
  // The elements the walk met where it stores them ("var", "page" inside
  // "pages", "row"), whether or not a slot was left for them: more than the
  // filled slots only when a count wrapped. A file is refused on these.
  uint32_t variablesReached = 0;
  uint32_t pagesReached = 0;
  uint32_t rowsReached = 0;
  RecordList<NumberedText> pages;  // counts.pageCount slots
  uint16_t pagesFilled = 0;
  RecordList<VariableRecord> variables;  // counts.variableCount slots
  uint16_t variablesFilled = 0;
  RecordList<NumberedText> matrixRows;  // counts.rowCount slots
  uint16_t rowsFilled = 0;
  RecordList<ValueItem> valueItems;  // grows; its size is the true item count
  std::unique_ptr<VariableRecord> currentVariable;
};

ModelTables& modelTables();
PendingModel& pendingModel();

// Sets the five counts to 0 and gives each list new, empty storage.
void resetModelTables();

// Appends the PendingModel's filled entries to the ModelTables (value items,
// matrix rows, variables, pages, then the model) and empties the
// PendingModel's lists. REQUIRES: loadModelFile returned 0 for this file.
void mergePendingModel();

// Releases whatever the PendingModel holds (records, texts, slot lists) and
// sets its counts to 0. The driver calls it after a file it does not merge
// and at the end of every transfer.
void resetPendingModel();

// Releases every record the list still holds, then the list's storage.
template <class Record>
void releaseTable(RecordList<Record>& list) {
  RecordList<Record>().swap(list);
}

}  // namespace orvend
