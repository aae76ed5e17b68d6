#include "reader/ModelElements.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "ConsoleText.h"
#include "palm/SyncManager.h"
#include "reader/DomText.h"
#include "reader/ValueList.h"
#include "reader/WalkObserver.h"
#include "transfer/ModelRefusal.h"
#include "transfer/ModelTables.h"

namespace orvend {

namespace {

// The number of a variable's value list as its records hold it.
uint16_t valueListNumber(uint16_t modelNumber, uint16_t variableNumber) {
  return static_cast<uint16_t>(valueListKey(modelNumber, variableNumber));
}

// Buffers of one visit, reused from node to node: a visit is done with its
// name and work texts before it visits its children. Work texts start empty
// and are replaced only when a reader finds something.
struct Visit {
  explicit Visit(TransferContext& c) : context(c) {}
  TransferContext& context;
  std::string_view name;  // the visited node's, borrowed from the document
  std::string text1;      // work text 1
  std::string text2;      // work text 2
  std::string console1;
  std::string console2;
  bool insidePages = false;  // the walk is below a "pages" element
  uint32_t visited = 0;      // nodes visited, for the cancel checks
  bool cancelled = false;    // the sync was cancelled: the walk stops

  std::string_view shown1() { return consoleText(text1, &console1); }
  std::string_view shown2() { return consoleText(text2, &console2); }
};

// The branches of the walk. Each returns true when it handles the node, so
// that its children are not visited.
using Branch = bool (*)(const xmldom::Node& node, Visit& v, PendingModel& pending);

bool visitLinLogModel(const xmldom::Node& node, Visit& v, PendingModel& pending) {
  readAttributes(node, &v.text2, &v.text1);
  printPieces(v.context, {"1.  linLogModel Name:", v.shown2(), " Text:", v.shown1(), " \n"});
  pending.model->title = std::move(v.text1);  // the work text ends with the visit
  return false;
}

// The elements whose whole content is one text of the ModelRecord; the
// trace line is label, the text and " \n".
bool readModelText(const xmldom::Node& node, Visit& v, std::string_view label, Text* field) {
  readFirstChildText(node, &v.text1);
  printPieces(v.context, {label, v.shown1(), " \n"});
  *field = std::move(v.text1);
  return true;
}

bool visitDescription(const xmldom::Node& node, Visit& v, PendingModel& pending) {
  return readModelText(node, v, "2.  description Text:", &pending.model->description);
}
bool visitAuthor(const xmldom::Node& node, Visit& v, PendingModel& pending) {
  return readModelText(node, v, "3.  author Text:", &pending.model->author);
}
bool visitDate(const xmldom::Node& node, Visit& v, PendingModel& pending) {
  return readModelText(node, v, "4.  date Text:", &pending.model->date);
}
bool visitOutcome(const xmldom::Node& node, Visit& v, PendingModel& pending) {
  return readModelText(node, v, "5.  outcome Text:", &pending.model->outcome);
}
bool visitMse(const xmldom::Node& node, Visit& v, PendingModel& pending) {
  return readModelText(node, v, "11.  MSE Text:", &pending.model->mse);
}

bool visitVariables(const xmldom::Node&, Visit& v, PendingModel&) {
  printPieces(v.context, {"6.  variables Structure: \n"});
  return false;
}

bool visitVar(const xmldom::Node& node, Visit& v, PendingModel& pending) {
  auto& variable = pending.currentVariable;
  variable = std::make_unique<VariableRecord>();
  variable->modelNumber = pending.model->modelNumber;
  variable->variableNumber = static_cast<uint16_t>(pending.variablesFilled + 1);
  printPieces(v.context, {"    OneVariable: \n"});
  extractVariable(v.context, node);
  // Only counted wrap-around (more than 65535 "var" elements) leaves a
  // variable without a slot; it and its value list are then dropped, and
  // the file refused for it.
  ++pending.variablesReached;
  if (pending.variablesFilled < pending.variables.size()) {
    if (variable->inputStyle != kInputContinuous) {
      variable->valueListId = valueListNumber(variable->modelNumber, variable->variableNumber);
      buildValueList(pending, variable->valueListId, variable->values, variable->encoding, variable->kind);
    }
    pending.variables[pending.variablesFilled++] = std::move(variable);
  }
  variable.reset();
  printPieces(v.context, {"\n"});
  return true;
}

bool visitPages(const xmldom::Node&, Visit& v, PendingModel&) {
  printPieces(v.context, {"7.  pages Structure: \n"});
  v.insidePages = true;
  return false;
}

// The trace of a page or matrix row: "    page Name:" and the attribute's
// name, " Num:" and its value, then a blank, "    Name:", the text and
// " \n". The blank after the value opens the text's label here.
struct NumberedTrace {
  std::string_view element;
  std::string_view valueLabel;
  std::string_view textLabel;
};
constexpr NumberedTrace kPageTrace = {"    page Name:", " Num:", "     Name:"};
constexpr NumberedTrace kRowTrace = {"    row Name:", " Text:", "     Values:"};

// A page or matrix row: the last attribute's value gives the number, the
// first child's text the record's text. The text is read into the work text
// that holds the attribute's name, so an element whose first child is not
// text takes that name as its text.
std::unique_ptr<NumberedText> readNumberedText(const xmldom::Node& node, Visit& v,
                                               const NumberedTrace& trace, uint16_t modelNumber) {
  readAttributes(node, &v.text1, &v.text2);
  printPieces(v.context, {trace.element, v.shown1(), trace.valueLabel, v.shown2()});
  readFirstChildText(node, &v.text1);
  printPieces(v.context, {trace.textLabel, v.shown1(), " \n"});
  auto record = std::make_unique<NumberedText>();
  record->modelNumber = modelNumber;
  record->number = leadingNumber(v.text2);
  record->text = std::move(v.text1);
  return record;
}

bool visitPage(const xmldom::Node& node, Visit& v, PendingModel& pending) {
  auto page = readNumberedText(node, v, kPageTrace, pending.model->modelNumber);
  // The counted slots hold only pages inside "pages"; any other page has no
  // room and is traced but not stored.
  if (v.insidePages) {
    ++pending.pagesReached;
    if (pending.pagesFilled < pending.pages.size()) {
      pending.pages[pending.pagesFilled++] = std::move(page);
    }
  }
  pending.model->pageCount = pending.counts.pageCount;
  return true;
}

bool visitBetas(const xmldom::Node&, Visit& v, PendingModel& pending) {
  printPieces(v.context, {"8.  betas Structure: \n"});
  pending.model->betas.reset();
  return false;
}

bool visitBeta(const xmldom::Node& node, Visit& v, PendingModel& pending) {
  readAttributes(node, &v.text2, &v.text1);
  printPieces(v.context, {"    beta Name:", v.shown2(), " Text:", v.shown1(), " "});
  readFirstChildText(node, &v.text2);
  printPieces(v.context, {"    Value:", v.shown2(), " \n"});
  Text& betas = pending.model->betas;
  if (!betas || betas->empty()) {
    betas = std::move(v.text2);
  } else {
    betas->push_back(';');
    betas->append(v.text2);
  }
  return true;
}

bool visitDisplayCI(const xmldom::Node& node, Visit& v, PendingModel& pending) {
  readFirstChildText(node, &v.text1);
  printPieces(v.context, {"9.  displayCI Text:", v.shown1(), " \n"});
  pending.model->showCI = v.text1 == "Yes" ? 1 : 0;
  return true;
}

bool visitMatrix(const xmldom::Node&, Visit& v, PendingModel&) {
  printPieces(v.context, {"10.  matrix Structure \n"});
  return false;
}

bool visitRow(const xmldom::Node& node, Visit& v, PendingModel& pending) {
  auto row = readNumberedText(node, v, kRowTrace, pending.model->modelNumber);
  ++pending.rowsReached;
  if (pending.rowsFilled < pending.matrixRows.size()) {
    pending.matrixRows[pending.rowsFilled++] = std::move(row);
  }
  return true;
}

bool visitOther(const xmldom::Node&, Visit& v, PendingModel&) {
  printPieces(v.context, {v.name, "\n"});
  return false;
}

// The keywords in the order they are tried; each is compared as a whole.
// reads: what the branch takes of the element (ElementReads).
struct Keyword {
  std::string_view name;
  Branch branch;
  ElementReads reads;
};
constexpr ElementReads kNothing = {false, false}, kText = {true, false},
                       kLastAttribute = {false, true}, kBoth = {true, true};
constexpr Keyword kKeywords[] = {
    {"linLogModel", visitLinLogModel, kLastAttribute},
    {"description", visitDescription, kText},
    {"author", visitAuthor, kText},
    {"date", visitDate, kText},
    {"outcome", visitOutcome, kText},
    {"variables", visitVariables, kNothing},
    {"var", visitVar, kNothing},
    {"pages", visitPages, kNothing},
    {"page", visitPage, kBoth},
    {"betas", visitBetas, kNothing},
    {"beta", visitBeta, kBoth},
    {"displayCI", visitDisplayCI, kText},
    {"matrix", visitMatrix, kNothing},
    {"row", visitRow, kBoth},
    {"MSE", visitMse, kText},
};

constexpr Keyword kOther = {{}, visitOther, kNothing};

const Keyword& keywordFor(std::string_view name) {
  for (const Keyword& keyword : kKeywords) {
    if (isName(name, keyword.name)) return keyword;
  }
  return kOther;
}

// A large document takes the walk long enough that a cancel of the sync is
// looked for on the way, every so many nodes (each some hundred nanoseconds).
constexpr uint32_t kNodesBetweenCancelChecks = 4096;

// Returns false when the walk is to stop.
bool visitNode(const xmldom::Node& node, Visit& v) {
  if (v.visited++ % kNodesBetweenCancelChecks == 0 && syncCancelRequested() != 0) {
    v.cancelled = true;
  }
  if (v.cancelled) return false;
  v.name = node.nodeNameView();
  v.text1.clear();
  v.text2.clear();
  bool wasInsidePages = v.insidePages;
  const Keyword& keyword = keywordFor(v.name);
  if (WalkObserver* observer = v.context.walkObserver) {
    observer->reached(WalkPart::Model, node, keyword.name);
  }
  bool handled = keyword.branch(node, v, v.context.pending);
  if (!handled) forEachChild(node, [&](const xmldom::Node& child) { return visitNode(child, v); });
  v.insidePages = wasInsidePages;  // only this node's subtree was inside
  return !v.cancelled;
}

}  // namespace

const std::vector<std::string_view>& modelElementNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const Keyword& keyword : kKeywords) all.push_back(keyword.name);
    return all;
  }();
  return names;
}

ElementReads modelElementReads(std::string_view keyword) {
  for (const Keyword& known : kKeywords) {
    if (known.name == keyword) return known.reads;
  }
  return kNothing;
}

int32_t extractModelElements(TransferContext& context, const xmldom::Node& node) {
  Visit visit(context);
  visitNode(node, visit);
  return visit.cancelled ? 1 : 0;
}

namespace {
// White space as the C library's "C" locale knows it, whatever locale the
// host has set.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

uint16_t leadingNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && isBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Unsigned arithmetic wraps, and only the low 16 bits are kept, so a number
  // of any length is taken modulo 65536 like the shorter ones.
  uint32_t value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + static_cast<uint32_t>(text[at++] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<uint16_t>(value);
}

void numberPendingModel(PendingModel& pending, uint16_t modelNumber) {
  if (pending.model) pending.model->modelNumber = modelNumber;
  for (auto& page : pending.pages)
    if (page) page->modelNumber = modelNumber;
  for (auto& row : pending.matrixRows)
    if (row) row->modelNumber = modelNumber;
  for (auto& variable : pending.variables) {
    if (!variable) continue;
    variable->modelNumber = modelNumber;
    if (variable->inputStyle != kInputContinuous)
      variable->valueListId = valueListNumber(modelNumber, variable->variableNumber);
  }
  // Walked as model 0, an item's list number is its variable's number; the
  // 16-bit sum wraps as the walk's own does.
  for (auto& item : pending.valueItems)
    if (item) item->valueListId = valueListNumber(modelNumber, item->valueListId);
}

}  // namespace orvend
