/*
 * Turns a sync's record into readable text: single entries, the whole log of a run, and the lines
 * that open and close its part of HotSync.log. renderSyncText walks the entries once, in order,
 * and after each conduit's share adds its findings and its outcome line. Entry texts pass through
 * showText, which escapes control characters, before colour is put on, so the colour codes
 * themselves are not escaped. Nothing here writes a file or keeps state between calls;
 * syncRecordTexts hands the finished texts to the code that does.
 */
#include "SyncLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "ModelFindings.h"
#include "codepage/CodePage.h"
#include "jsonerror/TerminalColour.h"
#include "palm/HotSyncLog.h"
#include "transfer/LogTexts.h"
#include "posixio/PosixIo.h"

namespace host {
namespace {

constexpr const char* kReasonIndent = "        ";

// The log texts that end in a path, as the model conduit writes them
// (transfer/LogTexts.h), with what follows the path.
struct PathText {
  std::string_view prefix;
  std::string_view suffix;
};
// Both pieces come from the constants in transfer/LogTexts.h, so the match in showText follows a
// change of wording there.
constexpr PathText kPathTexts[] = {
    {orvend::logtext::formatPiece(orvend::logtext::kUnreadableFile, 0),
     orvend::logtext::formatPiece(orvend::logtext::kUnreadableFile, 1)},
    {orvend::logtext::formatPiece(orvend::logtext::kListMissing, 0),
     orvend::logtext::formatPiece(orvend::logtext::kListMissing, 1)},
};

std::string showText(const std::string& text) {
  for (const PathText& known : kPathTexts) {
    const size_t prefix = known.prefix.size(), suffix = known.suffix.size();
    // The length test comes first: it keeps text.size() - suffix from wrapping below zero, and
    // keeps the prefix and suffix from matching the same characters.
    if (text.size() < prefix + suffix || text.compare(0, prefix, known.prefix) != 0 ||
        text.compare(text.size() - suffix, suffix, known.suffix) != 0) {
      continue;
    }
    return std::string(known.prefix) +
           codepage::quotedWhenInvisible(text.substr(prefix, text.size() - prefix - suffix)) +
           std::string(known.suffix);
  }
  // Any other text: no control character reaches the terminal as it is.
  std::string shown;
  for (char c : text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, count as
    // below 0x20 and be escaped. Bytes from 0x80 up pass unchanged.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
      shown += escape;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

std::string entryTypeName(int32_t type) {
  switch (type) {
    case logPlain:
      return "plain";
    case logSyncStart:
      return "start";
    case logSyncEnd:
      return "end";
    case logSyncFailed:
      return "failed";
    case logError:
      return "error";
    default:
      return "type " + std::to_string(type);
  }
}

std::string formatEntry(const ShownEntry& entry) {
  std::string line = "[" + entryTypeName(entry.type) + "]";
  if (!entry.text.empty()) line += " " + showText(entry.text);
  // The line break is added outside showText, which would turn it into \x0A.
  if (!entry.reason.empty()) line += "\n" + std::string(kReasonIndent) + showText(entry.reason);
  if (!entry.hint.empty()) line += "\n" + std::string(kReasonIndent) + showText(entry.hint);
  return line;
}

namespace {

// An entry's text with each path and number in it as a word, so that the
// entries one failure makes for many files come out alike.
std::string shapeOf(const std::string& text) {
  // "cannot read /a/b: error 12" becomes "cannot read PATH error N". A path ends at the first
  // space, so the colon goes with it, and the rest of a path with a space in it stays in the
  // shape.
  std::string shape;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '/') {
      while (i < text.size() && text[i] != ' ') ++i;
      shape += "PATH";
    } else if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
      shape += "N";
    } else {
      shape += text[i++];
    }
  }
  return shape;
}

// The key renderSyncText counts by. The type is part of it, so an error and a plain entry with the
// same words are counted apart.
std::string kindOf(const ShownEntry& entry) {
  return std::to_string(entry.type) + "\n" + shapeOf(entry.text) + "\n" +
         shapeOf(entry.reason) + "\n" + shapeOf(entry.hint);
}

// 67228 as "67,228".
std::string grouped(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits is left: in 67228 that is at i = 2, before
    // "228". Without i > 0, 672 would come out as ",672".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

bool isErrorEntry(const ShownEntry& entry) {
  return entry.type == logError || entry.type == logSyncFailed;
}

// The entry with its tag coloured: an error's red, a warning's yellow.
std::string paintedEntry(const ShownEntry& entry, bool colour) {
  std::string line = formatEntry(entry);
  if (!colour) return line;
  // Must be built just as formatEntry builds it, since the code below cuts the line at this tag's
  // length.
  const std::string tag = "[" + entryTypeName(entry.type) + "]";
  if (isErrorEntry(entry)) {
    return jsonerror::painted(tag, jsonerror::Paint::Error, true) + line.substr(tag.size());
  }
  constexpr std::string_view kWarning = "Warning:";
  // The size test keeps the start position of compare within the line; past its end compare would
  // throw. An entry without any text is just the tag.
  if (line.size() > tag.size() && line.compare(tag.size() + 1, kWarning.size(), kWarning) == 0) {
    return line.substr(0, tag.size() + 1) +
           jsonerror::painted(kWarning, jsonerror::Paint::Warning, true) +
           line.substr(tag.size() + 1 + kWarning.size());
  }
  return line;
}

// "CREATOR (NAME): VERDICT; ..." with the verdict green when the conduit
// succeeded, yellow when it did nothing, red otherwise.
std::string paintedOutcome(const ConduitReport& conduit, bool colour) {
  const std::string& line = conduit.outcome;
  const size_t start = colour ? line.find("): ") : std::string::npos;
  if (start == std::string::npos) return line;
  const size_t from = start + 3;
  // Without a "; " find gives npos, and min makes that the end of the line, so the verdict is all
  // that is left.
  const size_t to = std::min(line.find("; ", from), line.size());
  const std::string verdict = line.substr(from, to - from);
  // Success is tested first, so a conduit that succeeded is green even when its verdict begins
  // with "did nothing".
  const jsonerror::Paint paint = conduit.succeeded ? jsonerror::Paint::Good
                                 : verdict.rfind("did nothing", 0) == 0 ||
                                         verdict.rfind("transferred nothing", 0) == 0
                                     ? jsonerror::Paint::Warning
                                     : jsonerror::Paint::Error;
  return line.substr(0, from) + jsonerror::painted(verdict, paint, true) + line.substr(to);
}

}  // namespace

std::string renderSyncText(const SyncRecord& record, const TextStyle& style) {
  std::string text;
  size_t next = 0;
  // Shows the entries from next up to end. next lives outside the lambda, so each call goes on
  // where the last one stopped and no entry is shown twice. kinds is made anew in each call, so
  // the counts start again for each conduit.
  auto entriesUpTo = [&](size_t end) {
    end = std::min(end, record.entries.size());
    // How many entries of each kind the run holds, and how many are shown.
    std::unordered_map<std::string, std::pair<size_t, size_t>> kinds;
    if (style.collapse) {
      // Counted ahead of showing, because the "more like" line is printed before the rest of its
      // kind has been reached.
      for (size_t i = next; i < end; ++i) ++kinds[kindOf(record.entries[i])].first;
    }
    for (; next < end; ++next) {
      const ShownEntry& entry = record.entries[next];
      if (style.quiet && !isErrorEntry(entry)) continue;
      if (style.collapse) {
        auto& [count, shown] = kinds[kindOf(entry)];
        // With 8 entries of a kind, the first 5 are shown, the sixth is replaced by "... and 3
        // more", and the last two are skipped by the test below.
        if (shown++ == kShownOfAKind) {
          const std::string tag = "[" + entryTypeName(entry.type) + "]";
          text += (isErrorEntry(entry) ? jsonerror::painted(tag, jsonerror::Paint::Error, style.colour)
                                       : tag) +
                  " ... and " + grouped(count - kShownOfAKind) + " more like \"" +
                  showText(shapeOf(entry.text)) +
                  "\": HotSync.log has each (hotsync log --all shows them)\n";
        }
        if (shown > kShownOfAKind) continue;
      }
      text += paintedEntry(entry, style.colour) + "\n";
    }
  };
  for (const ConduitReport& conduit : record.conduits) {
    // The end is an index into the whole record, so entries logged between two conduits come out
    // ahead of the later one's.
    entriesUpTo(conduit.firstEntry + conduit.entryCount);
    if (const auto findings = conduit.details.find("findings");
        !style.quiet && findings != conduit.details.end()) {
      text += renderFindings(*findings, style.colour);
    }
    if (!conduit.outcome.empty()) text += "[outcome] " + paintedOutcome(conduit, style.colour) + "\n";
  }
  // Entries after the last conduit's, or all of them when no conduit ran.
  entriesUpTo(record.entries.size());
  return text;
}

std::string localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &parts);
  // %z gives +0100; the extended form of ISO 8601 writes +01:00.
  std::string iso = text;
  // The colon goes before the last two characters: "+0100" becomes "+01:00".
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

namespace {

// How the sync ended, for the last line of its part of HotSync.log.
std::string finishedReason(const SyncRecord& record) {
  // The first case that fits wins, so a cancelled sync is told as cancelled even when discarded is
  // set too.
  if (record.succeeded) return "every conduit succeeded";
  const std::string status = " (exit status " + std::to_string(record.exitStatus) + ")";
  if (record.cancelled) return "cancelled: the handheld is as it was" + status;
  if (!record.discarded.empty()) {
    return "failed, the handheld is as it was: " + record.discarded + status;
  }
  // Every conduit did its part, so what failed was making it the handheld's.
  const bool conduitsSucceeded =
      std::all_of(record.conduits.begin(), record.conduits.end(),
                  [](const ConduitReport& conduit) { return conduit.succeeded; });
  // all_of is also true of an empty list, so a failed sync that ran no conduit ends here.
  if (conduitsSucceeded) return "the HotSync could not be completed" + status;
  return "a conduit failed or logged errors" + status;
}

}  // namespace

std::string syncHeaderLine(const SyncRecord& record) {
  return "=== HotSync of " + record.user + " started " + record.started + ", handheld " +
         record.handheld;
}

std::string syncFooterLine(const SyncRecord& record) {
  return "=== finished " + record.finished + ", " + finishedReason(record);
}

SyncRecordTexts syncRecordTexts(const SyncRecord& record) {
  // The default style: every entry in full and no colour codes, as the text goes into HotSync.log.
  return {syncRecordText(record), renderSyncText(record)};
}

}  // namespace host
