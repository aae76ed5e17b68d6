// What the model author's checks (orvend-check's rules) find in the model
// files a conduit loads during a sync. The DOM component tells the host of
// each load (xmldom/LoadObserver.h), and the checks read the very tree the
// conduit loaded, before the conduit walks it: no file is parsed twice, and
// the conduit knows nothing of it.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check/Finding.h"
#include "ParseResults.h"
#include "check/ModelCheck.h"
#include "xmldom/LoadObserver.h"

namespace host {

// The findings of one conduit's run, in the order a reader expects them:
// the model list's lines, then each model file in list order.
struct RunFindings {
  std::vector<check::Finding> findings;
  unsigned files = 0;     // model files with a warning (or worse)
  unsigned warnings = 0;  // findings that are warnings or errors
  // Every load of the run, in the order the loads ended (one stopped by a
  // cancel of the sync left out): how each file parsed, or why not.
  std::vector<ParseResult> loads;
};

// Watches every load while it lives (one at a time): how each ended, and
// the findings in each that parsed.
class ModelFindings final : public xmldom::LoadObserver {
 public:
  ModelFindings();
  ~ModelFindings() override;
  ModelFindings(const ModelFindings&) = delete;
  ModelFindings& operator=(const ModelFindings&) = delete;

  // Positions give each finding its line and column.
  bool wantsPositions() const override { return true; }
  // Notes how the load ended, and has a document that parsed checked; one
  // that did not is the conduit's to tell ("Error reading XML file"). The
  // checks run on threads of the host's own beside the conduit's work (or
  // here, on a single core); releasing() waits for a document's check, or
  // runs it when none has begun. Safe on several threads at once.
  void loaded(const xmldom::Document& document, const xmldom::LoadReport& report) override;
  void releasing(const xmldom::Document& document) override;

  // The findings so far, with those of the model list in folder (a
  // transfer's list, "XMLFiles.txt") first when there is one: ordered by
  // the list, a file loaded twice told once. REQUIRES: no load is running.
  RunFindings take(const std::string& folder);

 private:
  // A tree to check, from its load to its check's end.
  struct Job {
    const xmldom::Document* document;
    const xmldom::Node* root;
    std::string path;
    bool started = false;
  };
  void work();
  // Checks job's tree and keeps its findings. REQUIRES: job->started, by
  // the caller, under mutex_ (not held now).
  void check(const Job& job);

  std::mutex mutex_;
  std::condition_variable jobQueued_;  // or stop_
  std::condition_variable jobDone_;
  std::deque<Job> jobs_;  // loaded and not checked yet, or being checked
  bool stop_ = false;
  std::vector<std::thread> checkers_;
  check::ModelCheck check_;  // the reader's tables of this process, not the conduit's
  std::vector<std::string> order_;  // paths in the order of their first load
  std::map<std::string, std::vector<check::Finding>> byPath_;
  std::vector<ParseResult> loads_;
};

// The findings as the JSON objects of orvend-check's "findings".
nlohmann::ordered_json findingsJson(const std::vector<check::Finding>& findings);

// The lines (each ended) that tell the findings of a run's findingsJson on
// the terminal and in HotSync.log, through check::findingLine: a few per
// file, then how many more, and no more than a screenful in all. Empty for
// none.
// With colour, each finding's severity is painted.
std::string renderFindings(const nlohmann::ordered_json& findings, bool colour = false);

// "a.xml:3:5 [unknown-element], b.xml:7 [list-bom] and 2 more": the first
// few findings of a run that counted (notes left out), by place and code.
std::string findingsInShort(const std::vector<check::Finding>& findings);

}  // namespace host
