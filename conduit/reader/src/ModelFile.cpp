#include <memory>

#include "reader/DocumentLoader.h"
#include "reader/DomText.h"
#include "reader/ModelElements.h"
#include "transfer/ModelLoader.h"
#include "transfer/ModelTables.h"
#include "xmldom/XmlDom.h"

namespace orvend {

namespace {

// Counts and fill positions start from 0 for every file that loaded.
void resetCounts(PendingModel& pending) {
  pending.counts = NodeCounts{};
  pending.variableTotal = 0;
  pending.pageTotal = 0;
  pending.rowTotal = 0;
  pending.pagesFilled = 0;
  pending.variablesFilled = 0;
  pending.rowsFilled = 0;
}

// A fresh ModelRecord and empty slots of the counted sizes; replaces whatever
// the PendingModel held (a merged file's lists were already taken over).
void prepareRecords(PendingModel& pending, uint16_t modelNumber) {
  pending.model = std::make_unique<ModelRecord>();
  pending.model->modelNumber = modelNumber;
  RecordList<NumberedText>(pending.counts.pageCount).swap(pending.pages);
  RecordList<VariableRecord>(pending.counts.variableCount).swap(pending.variables);
  RecordList<NumberedText>(pending.counts.rowCount).swap(pending.matrixRows);
  RecordList<ValueItem>().swap(pending.valueItems);
  pending.currentVariable.reset();
}

}  // namespace

int32_t loadModelFile(const char* path, uint16_t modelNumber) {
  if (path == nullptr) return 1;
  std::unique_ptr<xmldom::Document> document;
  if (xmldom::createDocument(&document) < 0 || !document) return 1;
  xmldom::WString widePath = toWideString(path);
  if (loadDocument(*document, widePath) != 0) return 1;
  const xmldom::Node* root = nullptr;
  if (document->queryNode(&root) < 0 || root == nullptr) return 1;

  PendingModel& pending = pendingModel();
  resetCounts(pending);
  countNodes(*root, false);
  prepareRecords(pending, modelNumber);
  extractModelElements(*root);
  return 0;  // the document and its nodes go with it
}

}  // namespace orvend
