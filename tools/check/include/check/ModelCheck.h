// The check of model descriptions: what a sync would refuse of them (errors)
// and what it would silently lose or misread (warnings). The files are
// loaded and read by the sync's own reader, and refused by the sync's own
// rules, in the order a model list gives them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "check/Finding.h"
#include "transfer/ModelTables.h"
#include "xmldom/XmlDom.h"

namespace check {

// What one model description came to.
struct FileSummary {
  std::string file;
  bool loaded = false;  // parsed, and not refused: it would get a model number
  unsigned errors = 0;
  unsigned warnings = 0;
  // Its findings: [findingsBegin, findingsEnd) of the findings, by place.
  size_t findingsBegin = 0;
  size_t findingsEnd = 0;
};

// One check holds the tables of the files checked so far, as a sync's walk
// over its model list does, so that the limits of the handheld's tables are
// those the sync applies at that place of the list. Each check has its own
// (the reader takes its state as a context), with the reader's trace off.
class ModelCheck {
 public:
  ModelCheck();
  ~ModelCheck();
  ModelCheck(const ModelCheck&) = delete;
  ModelCheck& operator=(const ModelCheck&) = delete;

  // Checks the model description at path (file-system bytes) as the next
  // file of a model list, appending what it finds to *findings.
  // REQUIRES: findings != nullptr.
  FileSummary checkModelFile(const std::string& path, std::vector<Finding>* findings);

  // Checks the model list at listPath: its lines as the sync reads them,
  // then each model description it names, in order. The list's summary
  // comes first.
  std::vector<FileSummary> checkModelList(const std::string& listPath,
                                          std::vector<Finding>* findings);

  // Checks the lines of the model list at listPath as the sync reads them,
  // into *summary (file: listPath). Returns the paths of the model files it
  // names that are worth checking: those a line's mistake does not explain.
  // REQUIRES: findings, summary != nullptr.
  std::vector<std::string> checkListLines(const std::string& listPath,
                                          std::vector<Finding>* findings, FileSummary* summary);

  // Checks the tree another load built of the model description at path, as
  // a sync stores it: as written, whatever the findings. So what orvend-check
  // calls an error (the model cannot be used as written) is a warning here,
  // the file is never refused, and the tables of the files before are not
  // looked at (the sync's own refusals say that). The document must have kept
  // its element positions for the findings to have their places. Safe on
  // several threads at once: each call has a reader's state of its own. Safe on
  // several threads at once, while this check lives.
  FileSummary checkLoadedFile(const std::string& path, const xmldom::Document& document,
                              const xmldom::Node& root, std::vector<Finding>* findings);

  // The tables of the files checked so far that a sync would not refuse, as
  // the sync's walk would have filled them.
  orvend::ModelTables& tables();

 private:
  struct State;
  std::unique_ptr<State> state_;
  unsigned nextModelNumber_ = 1;
};

}  // namespace check
