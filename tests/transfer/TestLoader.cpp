/*
 * Answers orvend::loadModelFile from a table of builders keyed by path, so a transfer runs on
 * models made in memory. A test registers builders with define, the load runs the matching one on
 * a fresh PendingModel, and the add helpers keep its vectors and counters in step. The builder
 * table and the load log last for the whole process, so clear must run between cases.
 */
#include "TestLoader.h"

#include <gtest/gtest.h>

#include <map>

#include "support/TestFiles.h"
#include "transfer/ModelLoader.h"

namespace testloader {

namespace {
std::map<std::string, Builder>& builders() {
  static std::map<std::string, Builder> b;
  return b;
}
std::vector<std::pair<std::string, uint16_t>>& loadLog() {
  static std::vector<std::pair<std::string, uint16_t>> l;
  return l;
}
}  // namespace

void define(const std::string& path, Builder builder) { builders()[path] = std::move(builder); }
void clear() {
  builders().clear();
  loadLog().clear();
}
const std::vector<std::pair<std::string, uint16_t>>& loads() { return loadLog(); }

void addPage(orvend::PendingModel& p, uint16_t number, const char* name) {
  p.pages.push_back(std::make_unique<orvend::NumberedText>(
      orvend::NumberedText{p.model->modelNumber, number, name}));
  ++p.pagesFilled;
  ++p.counts.pageCount;
  ++p.pageTotal;
  ++p.pagesReached;
  // Copied after the increment above, so the model record counts this page too.
  p.model->pageCount = p.counts.pageCount;
}

orvend::VariableRecord& addVariable(orvend::PendingModel& p, const char* name,
                                    uint16_t inputStyle) {
  auto v = std::make_unique<orvend::VariableRecord>();
  v->modelNumber = p.model->modelNumber;
  v->variableNumber = ++p.variablesFilled;
  v->inputStyle = inputStyle;
  if (inputStyle != orvend::kInputContinuous) {
    // Model 1, variable 1 gets 101; model 2, variable 100 gets 300. The cast wraps: model 655,
    // variable 36 makes 65536, stored as 0.
    v->valueListId = static_cast<uint16_t>(v->modelNumber * 100 + v->variableNumber);
  }
  v->name = name;
  ++p.counts.variableCount;
  ++p.variableTotal;
  ++p.variablesReached;
  p.variables.push_back(std::move(v));
  // The reference survives later additions, since growing the vector moves the pointers and not
  // the records.
  return *p.variables.back();
}

void addValueItem(orvend::PendingModel& p, const orvend::VariableRecord& owner, const char* code,
                  const char* label) {
  // A variable's items follow one another, so the last item tells the index.
  uint16_t index = 0;
  // Adding to an earlier variable after another one's items would restart its index at 0.
  if (!p.valueItems.empty() && p.valueItems.back()->valueListId == owner.valueListId) {
    index = p.valueItems.back()->index + 1;
  }
  p.valueItems.push_back(std::make_unique<orvend::ValueItem>(
      orvend::ValueItem{owner.valueListId, index, code, label}));
  ++p.counts.valueItemCount;
}

void addRow(orvend::PendingModel& p, uint16_t number, const char* values) {
  p.matrixRows.push_back(std::make_unique<orvend::NumberedText>(
      orvend::NumberedText{p.model->modelNumber, number, values}));
  ++p.rowsFilled;
  ++p.counts.rowCount;
  ++p.rowTotal;
  ++p.rowsReached;
}

std::string writeFile(const std::string& path, const std::string& content) {
  testsupport::writeFile(path, content);
  return path;
}

}  // namespace testloader

int32_t orvend::loadModelFile(TransferContext& context, const char* path, uint16_t modelNumber) {
  // Logged before the lookup, so failed loads show in loads() too.
  testloader::loadLog().emplace_back(path, modelNumber);
  auto it = testloader::builders().find(path);
  if (it == testloader::builders().end()) return 1;
  PendingModel& p = context.pending;
  // Drops whatever an earlier load left; the model record must exist before the builder writes to
  // it.
  p = PendingModel();
  p.model = std::make_unique<ModelRecord>();
  p.model->modelNumber = modelNumber;
  return it->second(modelNumber, p);
}

// The walk's look-ahead: nothing is loaded ahead here.
void orvend::expectModelFiles(const TransferContext&, const std::vector<std::string>&) {}
bool orvend::modelFileOpenedAhead(const char*) { return false; }
void orvend::endModelFiles() {}
