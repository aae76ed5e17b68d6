#include "ModelFileReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <string_view>

#include "posixio/PosixIo.h"
#include "transfer/LogTexts.h"
#include "xmldom/EncodingHint.h"

namespace host {
namespace {

// The pieces of the model conduit's texts (transfer/LogTexts.h).
namespace text = orvend::logtext;
using text::formatPiece;
constexpr std::string_view kUnreadable = formatPiece(text::kUnreadableFile, 0);
constexpr std::string_view kRefusedStart = formatPiece(text::kRefusedFile, 0);
constexpr std::string_view kRefusedMiddle = formatPiece(text::kRefusedFile, 1);
constexpr std::string_view kNoModels = text::kNoModels;
constexpr std::string_view kNoList = formatPiece(text::kListMissing, 0);
constexpr std::string_view kListLine = formatPiece(text::kLineNotRead, 0);
constexpr std::string_view kNotReadMiddle = formatPiece(text::kLineNotRead, 1);
constexpr std::string_view kNotReadEnd = formatPiece(text::kLineNotRead, 2);
constexpr std::string_view kMoreNotRead = formatPiece(text::kMoreLinesNotRead, 0);
constexpr std::string_view kMoreNotReadMiddle = formatPiece(text::kMoreLinesNotRead, 1);
constexpr std::string_view kListUnreadable = formatPiece(text::kListUnreadable, 0);
constexpr std::string_view kWarningStart = formatPiece(text::kModelWarning, 0);
constexpr std::string_view kWarningBetween = formatPiece(text::kModelWarning, 1);
const std::string kWarningMiddles[] = {std::string(kWarningBetween) + text::kNoModelElement,
                                       std::string(kWarningBetween) + text::kEmptyModelElement};
static_assert(formatPiece(text::kZeroByteLine, 0) == kListLine);

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The path of "Model file PATH refused: WHY", or empty.
std::string refusedPath(const std::string& text) {
  if (!startsWith(text, kRefusedStart)) return "";
  const size_t middle = text.find(kRefusedMiddle, kRefusedStart.size());
  if (middle == std::string::npos) return "";
  return text.substr(kRefusedStart.size(), middle - kRefusedStart.size());
}

// The path of "Warning: model file PATH holds no ...", or empty.
std::string withoutModelPath(const std::string& text) {
  if (!startsWith(text, kWarningStart)) return "";
  for (std::string_view middle : kWarningMiddles) {
    const size_t at = text.rfind(middle);
    if (at != std::string::npos && at >= kWarningStart.size()) {
      return text.substr(kWarningStart.size(), at - kWarningStart.size());
    }
  }
  return "";
}

// What often makes a listed path name no file: the list's paths are used
// as written, with whatever an editor left in them.
std::string missingHint(const std::string& path) {
  if (path.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    return " (the path begins with a byte order mark: save the list without one)";
  }
  if (!path.empty() && (std::isspace(static_cast<unsigned char>(path.back())) ||
                        std::isspace(static_cast<unsigned char>(path.front())))) {
    return " (the path begins or ends with a blank)";
  }
  // A relative path is taken from the directory the sync runs in, not from
  // the conduit's folder.
  char cwd[4096];
  if (!path.empty() && path[0] != '/' && ::getcwd(cwd, sizeof cwd) != nullptr) {
    return " (a relative path is taken from the directory the sync runs in, " + std::string(cwd) +
           ")";
  }
  return "";
}

// The decimal number at text[*at], moving *at past it; false when there is none.
bool readNumber(const std::string& text, size_t* at, unsigned* number) {
  const size_t start = *at;
  unsigned long value = 0;
  while (*at < text.size() && std::isdigit(static_cast<unsigned char>(text[*at])) &&
         *at - start < 9) {
    value = value * 10 + static_cast<unsigned long>(text[*at] - '0');
    ++*at;
  }
  *number = static_cast<unsigned>(value);
  return *at > start;
}

// "Model list line N not read, as the list ends at the empty line E: PATH".
bool readUnreadLine(const std::string& text, UnreadLine* line, unsigned* listEnd) {
  if (!startsWith(text, kListLine)) return false;
  size_t at = kListLine.size();
  if (!readNumber(text, &at, &line->line)) return false;
  if (text.compare(at, kNotReadMiddle.size(), kNotReadMiddle) != 0) return false;
  at += kNotReadMiddle.size();
  if (!readNumber(text, &at, listEnd) || text.compare(at, kNotReadEnd.size(), kNotReadEnd) != 0)
    return false;
  line->path = text.substr(at + kNotReadEnd.size());
  return true;
}

// "Model list: K more lines after line N not read": K, or 0.
unsigned moreUnreadLines(const std::string& text) {
  if (!startsWith(text, kMoreNotRead)) return 0;
  size_t at = kMoreNotRead.size();
  unsigned count = 0;
  if (!readNumber(text, &at, &count)) return 0;
  return text.compare(at, kMoreNotReadMiddle.size(), kMoreNotReadMiddle) == 0 ? count : 0;
}

}  // namespace

std::string whyUnopenable(const std::string& path) {
  const std::string prefix = "The file could not be opened: ";
  posixio::UniqueFd fd;
  const posixio::Status opened = posixio::openRegularFile(path, &fd);
  if (opened.ok()) return "";
  if (opened.isFolder()) return prefix + "it is a folder";
  if (opened.isNotRegular()) return prefix + "it is " + opened.text();
  return prefix + opened.text() + (opened.notFound() ? missingHint(path) : "");
}

void noteUnopenable(const std::string& text, UnopenableAtEntry* seen) {
  if (!startsWith(text, kUnreadable)) return;
  const std::string path = text.substr(kUnreadable.size());
  if (seen->count(path) != 0) return;
  if (std::string why = whyUnopenable(path); !why.empty()) (*seen)[path] = std::move(why);
}

ModelFileTally reviewModelFiles(const std::vector<std::string>& texts,
                                const std::vector<ParseResult>& loads,
                                const UnopenableAtEntry& unopenable,
                                std::vector<EntryNote>* notes) {
  ModelFileTally tally;
  tally.reported = !loads.empty();
  // By path: the loads that parsed, and the last that did not.
  std::unordered_map<std::string, unsigned> parsed;
  std::unordered_map<std::string, const ParseResult*> failed;
  for (const ParseResult& load : loads) {
    if (load.loaded) {
      ++parsed[load.path];
    } else {
      failed[load.path] = &load;
    }
  }
  // Each "Error reading XML file" entry takes back one load of its path
  // that parsed (a file refused after it parsed), if there was one.
  std::unordered_map<std::string, unsigned> takenBack;
  std::string lastRefused;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    std::string refused = refusedPath(text);
    if (!refused.empty()) {
      tally.reported = true;
      ++tally.refused;
    } else if (startsWith(text, kUnreadable)) {
      tally.reported = true;
      const std::string path = text.substr(kUnreadable.size());
      ++takenBack[path];
      // The entry that follows a refusal closes it; the file is counted once.
      if (path != lastRefused) {
        ++tally.unreadable;
        EntryNote& note = (*notes)[i];
        const auto failure = failed.find(path);
        if (failure != failed.end()) {
          note.reason = failure->second->reason;
          note.hint = xmldom::encodingHint(path, failure->second->line, failure->second->position);
        } else if (const auto at = unopenable.find(path); at != unopenable.end()) {
          note.reason = at->second;
        } else {
          note.reason = whyUnopenable(path);
        }
      }
    } else if (std::string path = withoutModelPath(text); !path.empty()) {
      tally.reported = true;
      tally.withoutModel.push_back(std::move(path));
    } else if (UnreadLine line; readUnreadLine(text, &line, &tally.listEnd)) {
      tally.reported = true;
      if (tally.notRead == 0) {
        (*notes)[i].hint = "The list ends at its first empty line, line " +
                           std::to_string(tally.listEnd) +
                           ": remove that line to have the lines after it read";
      }
      ++tally.notRead;
      tally.unreadLines.push_back(std::move(line));
    } else if (const unsigned more = moreUnreadLines(text); more > 0) {
      tally.notRead += more;
    } else if (startsWith(text, kListLine)) {  // a line holding a zero byte
      tally.reported = true;
      ++tally.unreadable;
    } else if (text == kNoModels) {
      tally.reported = true;
    } else if (startsWith(text, kNoList)) {
      tally.reported = true;
      tally.listMissing = true;
    } else if (startsWith(text, kListUnreadable)) {
      tally.reported = true;
      tally.listUnreadable = true;
    }
    lastRefused = refused;
  }
  for (const auto& [path, count] : parsed) {
    const unsigned back = takenBack.count(path) != 0 ? takenBack[path] : 0;
    tally.loaded += count > back ? count - back : 0;
  }
  return tally;
}

}  // namespace host
