#include "transfer/ModelTables.h"

#include <algorithm>
#include <utility>

namespace orvend {

namespace {

// Moves the first `filled` entries of from (all of them at most) to the end
// of to, skipping empty places, then releases from's storage.
template <class Record>
void moveFilled(RecordList<Record>& from, size_t filled, RecordList<Record>& to) {
  const size_t n = std::min(filled, from.size());
  // Growing by at least half each time: reserving just enough for every
  // merged file would copy the whole table once per file.
  if (to.capacity() - to.size() < n) to.reserve(std::max(to.size() + n, to.capacity() * 3 / 2));
  for (size_t i = 0; i < n; ++i) {
    if (from[i]) to.push_back(std::move(from[i]));
  }
  releaseTable(from);
}

}  // namespace

ModelTables& modelTables() {
  static ModelTables tables;
  return tables;
}

PendingModel& pendingModel() {
  static PendingModel pending;
  return pending;
}

void resetModelTables() {
  ModelTables& t = modelTables();
  releaseTable(t.models);
  releaseTable(t.pages);
  releaseTable(t.variables);
  releaseTable(t.matrixRows);
  releaseTable(t.valueItems);
}

void resetPendingModel() { pendingModel() = PendingModel(); }

void mergePendingModel() {
  PendingModel& p = pendingModel();
  ModelTables& t = modelTables();
  moveFilled(p.valueItems, p.valueItems.size(), t.valueItems);
  moveFilled(p.matrixRows, p.rowsFilled, t.matrixRows);
  moveFilled(p.variables, p.variablesFilled, t.variables);
  moveFilled(p.pages, p.pagesFilled, t.pages);
  if (p.model) t.models.push_back(std::move(p.model));
  p.currentVariable.reset();
}

}  // namespace orvend
