#include "ModelFindings.h"

#include <new>
#include <set>
#include <utility>

#include "codepage/CodePage.h"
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

ModelFindings::ModelFindings() { xmldom::setLoadObserver(this); }

ModelFindings::~ModelFindings() { xmldom::setLoadObserver(nullptr); }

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
    // The checks of files loaded on several threads run side by side.
    std::vector<check::Finding> findings;
    check_.checkLoadedFile(report.path, document, *report.root, &findings);
    std::lock_guard<std::mutex> lock(mutex_);
    if (byPath_.count(report.path) != 0) return;  // listed twice: told once
    order_.push_back(report.path);
    byPath_[report.path] = std::move(findings);
  } catch (const std::bad_alloc&) {
    // No room to check this file: the sync goes on without its findings.
  }
}

RunFindings ModelFindings::take(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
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
