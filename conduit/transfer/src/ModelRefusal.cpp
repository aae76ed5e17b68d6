#include "transfer/ModelRefusal.h"

#include <algorithm>
#include <cstdio>

#include "handheld/HandheldDatabases.h"
#include "handheld/Packers.h"
#include "handheld/TransferBuffer.h"
#include "transfer/LogTexts.h"

namespace orvend {

namespace {

template <class... Args>
std::string formatted(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

const char* databaseName(size_t index) { return kHandheldDatabases[index].name; }

// The longest record that can reach the handheld: one the transfer buffer
// holds and the handheld's store takes.
constexpr size_t kMaxRecordBytes = std::min<size_t>(kTransferBufferSize, kMaxHandheldRecordBytes);

// The table at databaseIndex, holding `held`, would receive `adding` more.
std::string tableRefusal(size_t databaseIndex, size_t held, size_t adding, const char* what) {
  if (held + adding <= kMaxTableRecords) return {};
  return formatted("its %zu %s would take %s past %zu records (%zu already loaded)", adding, what,
                   databaseName(databaseIndex), kMaxTableRecords, held);
}

// What the walk stores of one kind of element: `reached` elements of the
// kind met where it stores them, `filled` stored. Fewer are stored only when
// the counting pass's 16-bit count wrapped (it also counts elements the walk
// never reaches, such as those inside a "description"), leaving too few
// slots.
struct Stored {
  size_t reached;
  size_t filled;
  uint32_t counted;     // the counting pass's count before it wrapped
  const char* element;  // the element's name
  const char* what;     // the records, in the plural
};

std::string storedRefusal(size_t databaseIndex, size_t held, const Stored& s) {
  std::string reason = tableRefusal(databaseIndex, held, s.reached, s.what);
  if (!reason.empty() || s.filled >= s.reached) return reason;
  return formatted(
      "it has %u \"%s\" elements in all (%zu of them %s), more than the %zu a "
      "model file can count",
      s.counted, s.element, s.reached, s.what, kMaxTableRecords);
}

template <class Record>
size_t filledCount(const RecordList<Record>& list, size_t filled) {
  return std::min(filled, list.size());
}

// The first entry among the first `filled` whose record passes the buffer.
template <class Record>
std::string sizeRefusal(const RecordList<Record>& list, size_t filled, size_t databaseIndex,
                        const char* what) {
  for (size_t i = 0; i < filledCount(list, filled); ++i) {
    if (!list[i]) continue;
    const size_t size = packedSize(*list[i]);
    if (size > kMaxRecordBytes) {
      return formatted(
          "its %s %zu would make an %s record of %zu bytes, more than the %zu a record "
          "may hold",
          what, i + 1, databaseName(databaseIndex), size, kMaxRecordBytes);
    }
  }
  return {};
}

std::string valueListRefusal(const PendingModel& p, uint32_t modelNumber) {
  for (size_t i = 0; i < filledCount(p.variables, p.variablesFilled); ++i) {
    const VariableRecord* v = p.variables[i].get();
    if (!v || v->inputStyle == kInputContinuous) continue;
    if (v->variableNumber > kMaxValueListVariables) {
      // From variable 101 on, a key reads as a variable of the next model
      // (variable 101 of model 1 has the key of variable 1 of model 2).
      return formatted(
          "variable %u needs a value list, but only variables 1 to %u of a model can have one",
          unsigned(v->variableNumber), kMaxValueListVariables);
    }
    const uint32_t key = valueListKey(modelNumber, v->variableNumber);
    if (key > 65535) {
      return formatted("variable %u of model %u needs value list %u, past the last one (65535)",
                       unsigned(v->variableNumber), modelNumber, key);
    }
  }
  return {};
}

}  // namespace

std::string modelWarning(const PendingModel& p) {
  if (!p.model) return {};
  const ModelRecord& m = *p.model;
  const auto blank = [](const Text& text) { return !text || text->empty(); };
  const bool empty = blank(m.title) && p.variablesFilled == 0 && p.pagesFilled == 0 &&
                     blank(m.betas);
  if (!m.title) {
    return std::string(logtext::kNoModelElement) +
           (empty ? "; it reaches the handheld as an empty model"
                  : "; its model reaches the handheld without a title");
  }
  if (empty) {
    return std::string(logtext::kEmptyModelElement) +
           " (no title, variables, pages or coefficients); it reaches the handheld as an empty "
           "model";
  }
  return {};
}

std::string modelRefusal(const PendingModel& p, const ModelTables& t, uint32_t modelNumber) {
  std::string reason;
  const auto check = [&](std::string next) {
    if (reason.empty()) reason = std::move(next);
  };
  check(tableRefusal(0, t.models.size(), 1, "model"));
  check(storedRefusal(
      1, t.pages.size(),
      {p.pagesReached, filledCount(p.pages, p.pagesFilled), p.pageTotal, "page", "pages"}));
  check(storedRefusal(2, t.variables.size(),
                      {p.variablesReached, filledCount(p.variables, p.variablesFilled),
                       p.variableTotal, "var", "variables"}));
  check(storedRefusal(
      3, t.matrixRows.size(),
      {p.rowsReached, filledCount(p.matrixRows, p.rowsFilled), p.rowTotal, "row", "matrix rows"}));
  check(tableRefusal(4, t.valueItems.size(), p.valueItems.size(), "value items"));
  check(valueListRefusal(p, modelNumber));
  if (p.model && packedSize(*p.model) > kMaxRecordBytes) {
    check(
        formatted("its model would make an %s record of %zu bytes, more than the %zu a record may "
                  "hold",
                  databaseName(0), packedSize(*p.model), kMaxRecordBytes));
  }
  check(sizeRefusal(p.pages, p.pagesFilled, 1, "page"));
  check(sizeRefusal(p.variables, p.variablesFilled, 2, "variable"));
  check(sizeRefusal(p.matrixRows, p.rowsFilled, 3, "matrix row"));
  check(sizeRefusal(p.valueItems, p.valueItems.size(), 4, "value item"));
  return reason;
}

}  // namespace orvend
