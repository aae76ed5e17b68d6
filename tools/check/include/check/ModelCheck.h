// The check of model descriptions: what a sync would refuse of them (errors)
// and what it would silently lose or misread (warnings). The files are
// loaded and read by the sync's own reader, and refused by the sync's own
// rules, in the order a model list gives them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "check/Finding.h"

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
  // then each model description it names, in order.
  std::vector<FileSummary> checkModelList(const std::string& listPath,
                                          std::vector<Finding>* findings);

 private:
  struct State;
  std::unique_ptr<State> state_;
  unsigned nextModelNumber_ = 1;
};

}  // namespace check
