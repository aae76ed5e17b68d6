#include "ModelFindings.h"

#include <sched.h>

#include <algorithm>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "codepage/CodePage.h"
#include "palm/SyncManager.h"
#include "posixio/PosixIo.h"

namespace host {
namespace {

// The model conduit's list, in its folder.
constexpr char kModelListName[] = "XMLFiles.txt";

bool counts(const check::Finding& f) { return f.severity != check::Severity::Note; }

// What the terminal and the log show: the first few findings of each file,
// of a few hundred files at most.
constexpr size_t kShownPerFile = 3;
constexpr size_t kShownInAll = 24;
constexpr size_t kNamedInShort = 3;

check::Severity severityOf(const std::string& word) {
  if (word == "error") return check::Severity::Error;
  if (word == "note") return check::Severity::Note;
  return check::Severity::Warning;
}

// A finding back from its JSON object (a kept record's too); fields that
// are missing or of another type read as empty.
check::Finding findingOf(const nlohmann::ordered_json& object) {
  check::Finding f;
  auto text = [&](const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto number = [&](const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int32_t>() : 0;
  };
  f.file = text("file");
  f.line = number("line");
  f.column = number("column");
  f.severity = severityOf(text("severity"));
  f.code = text("code");
  f.message = text("message");
  return f;
}

std::string place(const check::Finding& f) {
  std::string text = f.file;
  if (f.line > 0) text += ":" + std::to_string(f.line);
  if (f.line > 0 && f.column > 0) text += ":" + std::to_string(f.column);
  return text;
}

// How a load ended, in the words the reader prints it: the parser's reason
// (its line end dropped) and its place.
ParseResult parseResultOf(const xmldom::LoadReport& report) {
  ParseResult result;
  result.path = report.path;
  result.loaded = report.code == 0;
  if (result.loaded) return result;
  result.reason = codepage::wideToUtf8(report.reason);
  while (!result.reason.empty() && (result.reason.back() == '\n' || result.reason.back() == '\r'))
    result.reason.pop_back();
  if (report.line > 0) {
    result.line = report.line;
    result.position = report.linepos;
    result.reason += " at line " + std::to_string(report.line) + ", position " +
                     std::to_string(report.linepos);
  }
  return result;
}

}  // namespace

// The threads that check beside the conduit: one for each core the process
// may run on but the one its walk keeps busy, at most eight, as many
// documents as the conduit's load-ahead keeps loaded at once (two for each
// of its four workers), since a document waits for its check before it goes.
// With four, the checks held the clinic set's sync back: 99 -> 90 ms with
// eight (30 runs each, every core; two cores unchanged). None on a single
// core: the loading thread checks.
unsigned checkerCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return static_cast<unsigned>(std::clamp(cores - 1, 0, 8));
}

ModelFindings::ModelFindings() {
  const unsigned checkers = checkerCount();
  try {
    for (unsigned i = 0; i < checkers; ++i) checkers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: the loading threads check what is left.
  }
  xmldom::setLoadObserver(this);
}

ModelFindings::~ModelFindings() {
  xmldom::setLoadObserver(nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  jobQueued_.notify_all();
  for (std::thread& t : checkers_) t.join();
}

void ModelFindings::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto next = std::find_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return !j.started; });
    if (next == jobs_.end()) {
      if (stop_) return;
      jobQueued_.wait(lock);
      continue;
    }
    next->started = true;
    const Job job = *next;
    lock.unlock();
    check(job);
    lock.lock();
  }
}

void ModelFindings::check(const Job& job) {
  std::vector<check::Finding> findings;
  bool checked = false;
  try {
    // A cancelled sync keeps nothing and tells no findings: its documents
    // go at once.
    if (syncCancelRequested() == 0) {
      check_.checkLoadedFile(job.path, *job.document, *job.root, &findings);
      checked = true;
    }
  } catch (const std::bad_alloc&) {
    // No room to check this file: the sync goes on without its findings.
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (checked) byPath_[job.path] = std::move(findings);
    const auto done = std::find_if(jobs_.begin(), jobs_.end(),
                                   [&](const Job& j) { return j.document == job.document; });
    if (done != jobs_.end()) jobs_.erase(done);
  }
  jobDone_.notify_all();
}

void ModelFindings::releasing(const xmldom::Document& document) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto job = std::find_if(jobs_.begin(), jobs_.end(),
                                  [&](const Job& j) { return j.document == &document; });
    if (job == jobs_.end()) return;
    if (!job->started) {
      // No checker took it yet: checked here, before the tree goes.
      job->started = true;
      const Job mine = *job;
      lock.unlock();
      check(mine);
      return;
    }
    jobDone_.wait(lock);
  }
}

void ModelFindings::loaded(const xmldom::Document& document, const xmldom::LoadReport& report) {
  try {
    // A load the sync's cancel stopped says nothing of its file.
    if (report.code != xmldom::kXmlLoadStopped) {
      ParseResult result = parseResultOf(report);
      std::lock_guard<std::mutex> lock(mutex_);
      loads_.push_back(std::move(result));
    }
  } catch (const std::bad_alloc&) {
    // No room to note it: the file's entry is told without the reason.
  }
  if (report.root == nullptr) return;
  try {
    std::unique_lock<std::mutex> lock(mutex_);
    if (byPath_.count(report.path) != 0) return;  // listed twice: told once
    order_.push_back(report.path);
    byPath_[report.path];  // its place, filled by its check
    jobs_.push_back({&document, report.root, report.path});
    if (checkers_.empty()) {
      jobs_.back().started = true;
      const Job job = jobs_.back();
      lock.unlock();
      check(job);
      return;
    }
  } catch (const std::bad_alloc&) {
    return;  // no room to note it: the sync goes on without its findings
  }
  jobQueued_.notify_one();
}

RunFindings ModelFindings::take(const std::string& folder) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A conduit lets every document go before its run ends, so that each
  // check has ended; one it kept is checked by now all the same.
  jobDone_.wait(lock, [&] { return jobs_.empty() || checkers_.empty(); });
  RunFindings run;
  std::vector<std::string> listed;
  const std::string listPath = folder + kModelListName;
  // A list that cannot be opened is the conduit's to tell.
  const bool listThere = [&] {
    posixio::UniqueFd probe;
    return !folder.empty() && posixio::openRegularFile(listPath, &probe).ok();
  }();
  if (listThere) {
    check::FileSummary summary;
    listed = check_.checkListLines(listPath, &run.findings, &summary);
  }
  // The list's order, then whatever else was loaded, in the order loaded.
  listed.insert(listed.end(), order_.begin(), order_.end());
  std::set<std::string> told;
  for (const std::string& path : listed) {
    const auto found = byPath_.find(path);
    if (found == byPath_.end() || !told.insert(path).second) continue;
    bool any = false;
    for (check::Finding& f : found->second) {
      any = any || counts(f);
      run.findings.push_back(std::move(f));
    }
    run.files += any ? 1 : 0;
  }
  for (const check::Finding& f : run.findings) run.warnings += counts(f) ? 1 : 0;
  order_.clear();
  byPath_.clear();
  run.loads = std::move(loads_);
  loads_.clear();
  return run;
}

nlohmann::ordered_json findingsJson(const std::vector<check::Finding>& findings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const check::Finding& f : findings) {
    out.push_back({{"file", f.file},
                   {"line", f.line},
                   {"column", f.column},
                   {"severity", check::severityWord(f.severity)},
                   {"code", f.code},
                   {"message", f.message}});
  }
  return out;
}

std::string renderFindings(const nlohmann::ordered_json& findings, bool colour) {
  if (!findings.is_array()) return "";
  std::string text;
  size_t shown = 0;
  size_t left = 0;  // not shown, after the last line shown
  std::string file;
  size_t ofFile = 0;
  size_t moreOfFile = 0;
  auto closeFile = [&] {
    if (moreOfFile == 0) return;
    text += file + ": " + std::to_string(moreOfFile) + " more (hotsync log --json lists them all)\n";
    moreOfFile = 0;
  };
  for (const auto& object : findings) {
    const check::Finding f = findingOf(object);
    if (f.file != file) {
      if (shown < kShownInAll) closeFile();
      file = f.file;
      ofFile = 0;
    }
    if (shown >= kShownInAll) {
      ++left;
    } else if (ofFile++ < kShownPerFile) {
      text += check::findingLine(f, colour) + "\n";
      ++shown;
    } else {
      ++moreOfFile;
    }
  }
  if (left == 0) {
    closeFile();
  } else {
    left += moreOfFile;
    text += std::to_string(left) + " more finding" + (left == 1 ? "" : "s") +
            " (hotsync log --json lists them all)\n";
  }
  return text;
}

std::string findingsInShort(const std::vector<check::Finding>& findings) {
  std::string text;
  size_t named = 0;
  size_t more = 0;
  for (const check::Finding& f : findings) {
    if (!counts(f)) continue;
    if (named == kNamedInShort) {
      ++more;
      continue;
    }
    text += (named++ == 0 ? "" : ", ") + place(f) + " [" + f.code + "]";
  }
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

}  // namespace host
