// The in-memory model of one transfer: the records of the file being read
// (PendingModel) and the five flat tables that reach the handheld
// (ModelTables), held in the TransferContext that runTransfer owns for its
// run and passes down; no lock, as one thread uses a context at a time.
//
// Texts are 8-bit, in the Windows-1252 code page, owned by their record. An
// absent text is an empty optional; releasing a text or a record is a reset.
// The tables hold their entries packed (handheld/Packers.h merges them).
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

// One table as the handheld receives it: each entry already packed as its
// record (handheld/RecordLayout.h), the records one after another in large
// blocks. A merged entry thus costs one copy of its bytes and no object or
// text of its own, and the database phase hands each record to the Sync
// Manager where it lies, releasing a block once its records are written.
class PackedTable {
 public:
  // Below the C library's threshold for mapping an allocation of its own,
  // so that blocks reuse the heap the pending records' texts leave free.
  static constexpr size_t kBlockBytes = 64 * 1024;

  // Room for one more record of length bytes, after the last one; the
  // caller fills all of it before the next add.
  uint8_t* add(size_t length);

  // The records held: those added since the last clear, less those of the
  // blocks taken.
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The bytes of the blocks held, 0 when the table holds no storage.
  size_t heldBytes() const;

  // The record at index (REQUIRES: index < size()), found by walking the
  // blocks: for tests and tools, not for a loop over the table.
  std::string_view record(size_t index) const;

  // Calls visit(record) for each record of the oldest block still held, in
  // order, then releases that block. False, calling nothing, when the table
  // holds no block.
  template <class Visit>
  bool takeOldestBlock(Visit&& visit);

  // Releases every record and all storage.
  void clear();

 private:
  // Each record is kept as its length (4 bytes, host order) and its bytes.
  static constexpr size_t kLengthBytes = 4;
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    size_t used = 0;
    size_t records = 0;
  };
  static std::string_view recordAt(const uint8_t* at, size_t* length);
  std::vector<Block> blocks_;
  size_t oldest_ = 0;  // blocks before it are taken
  size_t count_ = 0;
};

template <class Visit>
bool PackedTable::takeOldestBlock(Visit&& visit) {
  if (oldest_ == blocks_.size()) return false;
  Block& block = blocks_[oldest_++];
  const uint8_t* at = block.bytes.get();
  for (size_t i = 0; i < block.records; ++i) {
    size_t taken = 0;
    visit(recordAt(at, &taken));
    at += taken;
  }
  count_ -= block.records;
  block = Block();
  if (oldest_ == blocks_.size()) clear();
  return true;
}

struct ModelTables {
  PackedTable models;      // Orvend-Th01
  PackedTable pages;       // Orvend-Th02
  PackedTable variables;   // Orvend-Th03
  PackedTable matrixRows;  // Orvend-Th05
  PackedTable valueItems;  // Orvend-Th06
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
  // The entries were made on another thread (a load-ahead worker): the merge
  // packs them but leaves them here, for the reader to hand back to that
  // side. Freed here, into the heap of a thread that is allocating, they
  // cost the list's thread more than the whole walk they saved.
  bool keepEntriesWhenMerged = false;
};

class WalkObserver;

// One transfer's state, passed to the reader's and the transfer's functions
// rather than held in globals: the tables being filled, the file being read,
// and where the reader's trace goes. runTransfer owns one for its run; a
// load-ahead worker walks a document with one of its own, and each check of
// orvend-check has its own. One thread uses a context at a time.
struct TransferContext {
  ModelTables tables;
  PendingModel pending;
  // The reader's trace: appended here when set (a worker keeps what it
  // walked for the list's thread to print in order), else written on
  // standard output. Nothing at all when traceShown is false.
  std::string* traceInto = nullptr;
  bool traceShown = true;
  // Told of every node the walks reach; null for none. Outlives the walks.
  WalkObserver* walkObserver = nullptr;
};

// Empties the five tables and releases their storage.
void resetModelTables(ModelTables& tables);

// Releases whatever the PendingModel holds (records, texts, slot lists) and
// sets its counts to 0. The driver calls it after a file it does not merge
// and at the end of every transfer.
void resetPendingModel(PendingModel& pending);

// Releases every record the list still holds, then the list's storage.
template <class Record>
void releaseTable(RecordList<Record>& list) {
  RecordList<Record>().swap(list);
}

}  // namespace orvend
