#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleText.h"
#include "LoadAhead.h"
#include "palm/SyncManager.h"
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
  pending.variablesReached = 0;
  pending.pagesReached = 0;
  pending.rowsReached = 0;
  pending.pagesFilled = 0;
  pending.variablesFilled = 0;
  pending.rowsFilled = 0;
}

// A fresh ModelRecord and empty slots of the counted sizes; replaces whatever
// the PendingModel held (a merged file's lists were already taken over).
void prepareRecords(PendingModel& pending, uint16_t modelNumber) {
  pending.keepEntriesWhenMerged = false;
  pending.model = std::make_unique<ModelRecord>();
  pending.model->modelNumber = modelNumber;
  RecordList<NumberedText>(pending.counts.pageCount).swap(pending.pages);
  RecordList<VariableRecord>(pending.counts.variableCount).swap(pending.variables);
  RecordList<NumberedText>(pending.counts.rowCount).swap(pending.matrixRows);
  RecordList<ValueItem>().swap(pending.valueItems);
  pending.currentVariable.reset();
}

// The files of the model list being walked, loaded ahead; null outside a
// walk or when loading is sequential.
std::unique_ptr<LoadAhead>& loadAhead() {
  static std::unique_ptr<LoadAhead> instance;
  return instance;
}

// Whether the document's load was stopped by a cancel of the sync.
bool loadWasStopped(const xmldom::Document& document) {
  std::unique_ptr<xmldom::ParseError> error;
  int32_t code = 0;
  return document.getParseError(&error) >= 0 && error && error->getErrorCode(&code) >= 0 &&
         code == xmldom::kXmlLoadStopped;
}

// The document created, loaded and counted (here, or ahead on a worker), and
// its parse result reported. Returns 0 when it parsed. A load the sync's
// cancel stopped is no parse result of the file: nothing is printed.
int32_t loadOrTake(const char* path, LoadedDocument* loaded) {
  if (!loadAhead() || !loadAhead()->take(path, loaded)) *loaded = loadDocumentAhead(path);
  if (!loaded->document) return 1;
  if (loaded->loadResult < 0) return 1;  // nothing printed, as for a failed load call
  if (loadWasStopped(*loaded->document)) return 1;
  return reportParseResult(*loaded->document) != 0 ? 1 : 0;
}

// The PendingModel of the loaded document: counted (unless counts were taken
// with the load), prepared, and filled by the extraction walk. Returns 0, or
// 1 when the sync was cancelled before or during the walk (the PendingModel
// is then not to be merged).
int32_t readModel(TransferContext& context, const xmldom::Node& document, uint16_t modelNumber,
                  const DocumentCounts* counts) {
  PendingModel& pending = context.pending;
  resetCounts(pending);
  if (counts != nullptr) {
    addCounts(pending, *counts);
  } else {
    countNodes(pending, document, false);
  }
  // Cancelled while it loaded or was counted: the walk would stop at once.
  if (syncCancelRequested() != 0) return 1;
  prepareRecords(pending, modelNumber);
  return extractModelElements(context, document);
}

// The walk a worker ran ahead, as if it ran here: its trace printed, its
// records numbered modelNumber and made the transfer's PendingModel. A
// cancel that came since is taken as readModel takes it, before the walk
// would have begun. What the PendingModel held before (the entries of the
// file merged last) is left in *loaded.
int32_t takeWalkedModel(TransferContext& context, LoadedDocument* loaded, uint16_t modelNumber) {
  if (syncCancelRequested() != 0) return 1;
  if (!loaded->trace.empty()) printPieces(context, {loaded->trace});
  PendingModel& pending = context.pending;
  std::swap(pending, loaded->pending);
  pending.keepEntriesWhenMerged = true;
  numberPendingModel(pending, modelNumber);
  return loaded->walkResult;
}

// The walk here, over a document loaded here or by a worker.
int32_t walkHere(TransferContext& context, const LoadedDocument& loaded, uint16_t modelNumber) {
  const xmldom::Node* root = nullptr;
  if (loaded.document->queryNode(&root) < 0 || root == nullptr) return 1;
  // The counting pass ran with the load, or runs now.
  return readModel(context, *root, modelNumber, loaded.counted ? &loaded.counts : nullptr);
}

}  // namespace

void walkLoadedDocument(LoadedDocument* loaded) {
  const xmldom::Node* root = nullptr;
  if (loaded->document->queryNode(&root) < 0 || root == nullptr) return;
  // The worker's own context: its records and its trace stay with the
  // document until the list's thread takes them (takeWalkedModel).
  TransferContext own;
  own.traceInto = &loaded->trace;
  loaded->walkResult = readModel(own, *root, 0, &loaded->counts);
  loaded->pending = std::move(own.pending);
  loaded->walked = true;
}

void expectModelFiles(const TransferContext& context, const std::vector<std::string>& paths) {
  loadAhead().reset();
  unsigned workers = loadWorkerCount();
  // A single file gains nothing from another thread.
  if (workers == 0 || paths.size() < 2) return;
  loadAhead() = std::make_unique<LoadAhead>(paths, workers, context.walkObserver == nullptr);
}

void endModelFiles() { loadAhead().reset(); }

bool modelFileOpenedAhead(const char* path) {
  return path != nullptr && loadAhead() && loadAhead()->parsedAhead(path);
}

int32_t loadModelFile(TransferContext& context, const char* path, uint16_t modelNumber) {
  if (path == nullptr) return 1;
  LoadedDocument loaded;
  if (loadOrTake(path, &loaded) != 0) return 1;
  const int32_t rc =
      loaded.walked ? takeWalkedModel(context, &loaded, modelNumber)
                    : walkHere(context, loaded, modelNumber);
  // What a worker made (the document, a walk's trace and the entries handed
  // back by takeWalkedModel) goes back to the workers to be freed.
  if (loaded.onWorker && loadAhead()) loadAhead()->release(std::move(loaded));
  return rc;
}

int32_t readLoadedModel(TransferContext& context, const xmldom::Node& document,
                        uint16_t modelNumber) {
  return readModel(context, document, modelNumber, nullptr);
}

}  // namespace orvend
