/*
 * Turns what was noted of one conduit's run into a line of text and a JSON object. During the run,
 * databaseOpened and databaseClosed keep the list of databases up to date. Afterwards
 * reportConduit has the log texts tallied first, since the status, the model files part and the
 * JSON all draw on that tally. It then copies reasons and hints into the caller's entries, counts
 * the errors there, and joins the helpers' phrases with semicolons. The helpers only read the run,
 * so the order of the phrases is set in reportConduit alone.
 */
#include "SyncOutcome.h"

#include <algorithm>
#include <cstring>

#include "ModelFileReport.h"
#include "codepage/CodePage.h"
#include "palm/HotSyncLog.h"

namespace host {
namespace {

std::string plural(unsigned count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// True once a database was opened, even if none was closed as kept: a failed write still counts as
// touching.
bool touchedHandheld(const ConduitRun& run) { return !run.databases.empty(); }

// "succeeded", "logged 2 errors", "FAILED with code 16388 (...)", ...
std::string statusText(const ConduitRun& run, unsigned errors, const ModelFileTally& tally) {
  // The first test that holds decides, so a cancelled run with a non-zero result reads
  // "cancelled", and logged errors are mentioned only when the result is 0.
  if (!run.ran) return "did not run: " + run.failure;
  if (run.cancelled) return "cancelled";
  if (run.result != 0) {
    return "FAILED with code " + std::to_string(run.result) +
           (run.failure.empty() ? "" : " (" + run.failure + ")");
  }
  if (errors > 0) return "logged " + plural(errors, "error", "errors");
  if (!run.discarded.empty() && touchedHandheld(run)) return "did its part, but nothing was kept";
  // Without an action the run is judged as a fast sync, which keeps it from reading "did nothing,
  // as chosen".
  const int32_t type = run.syncType.value_or(kSyncTypeFast);
  if (type == kSyncTypeDoNothing) return "did nothing, as chosen";
  // An opened database is not enough: when model files were reported and none loaded, nothing was
  // transferred either.
  if (!touchedHandheld(run) || (tally.reported && tally.loaded == 0)) return "transferred nothing";
  return "succeeded";
}

std::string actionText(const ConduitRun& run) {
  if (!run.syncType) return "";
  std::string text = "\"" + syncTypeName(*run.syncType) + "\" (" + actionSourceText(run.source);
  // A choice for the next sync only stays for one that keeps what it wrote.
  if (run.source == ActionSource::NextSync) {
    text += run.dryRun              ? ", which a dry run does not use up"
            : run.discarded.empty() ? ", now used up"
                                    : ", kept for the next sync";
  }
  return text + ")";
}

// "4 not read (lines 5, 6, 9 and 1 more after the empty line 3 that ends the list)".
std::string notReadText(const ModelFileTally& tally) {
  constexpr size_t kLinesShown = 5;
  std::string lines;
  for (size_t i = 0; i < tally.unreadLines.size() && i < kLinesShown; ++i) {
    lines += (i == 0 ? "" : ", ") + std::to_string(tally.unreadLines[i].line);
  }
  const size_t shown = std::min(tally.unreadLines.size(), kLinesShown);
  // The remainder is taken from the full count, not from the listed lines: with 7 not read and at
  // least 5 listed, five numbers are followed by "and 2 more".
  if (shown < tally.notRead) lines += " and " + std::to_string(tally.notRead - shown) + " more";
  return std::to_string(tally.notRead) + " not read (" + (shown == 1 ? "line " : "lines ") +
         lines + " after the empty line " + std::to_string(tally.listEnd) +
         " that ends the list)";
}

std::string modelFilesText(const ModelFileTally& tally, const RunFindings& findings) {
  // Without a list there is nothing to count, so the cause stands in place of all the numbers.
  if (tally.listMissing) return "the model list could not be opened";
  if (tally.listUnreadable) return "the model list could not be read";
  // A file without a model loads all the same; its entry names it. So does a
  // file with warnings: the findings above the line say what it loses.
  std::string notes;
  if (!tally.withoutModel.empty()) {
    notes = plural(unsigned(tally.withoutModel.size()), "holds", "hold") + " no model";
  }
  // With 5 loaded, one of them without a model and 3 warnings spread over 2 files, the text begins
  // "model files: 5 loaded (1 holds no model, 2 with 3 warnings)".
  if (findings.files > 0) {
    notes += (notes.empty() ? "" : ", ") + std::to_string(findings.files) + " with " +
             plural(findings.warnings, "warning", "warnings");
  }
  const std::string empty = notes.empty() ? "" : " (" + notes + ")";
  std::string text = "model files: " + std::to_string(tally.loaded) + " loaded" + empty + ", " +
                     std::to_string(tally.refused) + " refused, " +
                     std::to_string(tally.unreadable) + " unreadable";
  if (tally.notRead > 0) text += ", " + notReadText(tally);
  return text;
}

// Sorts the databases into two lists, giving record counts only for the written ones, as in
// "records written: A 3, B 5; not written: C". Empty when no database was opened, which lets the
// caller drop the part.
std::string databasesText(const ConduitRun& run) {
  std::string written, failed;
  for (const DatabaseWrite& db : run.databases) {
    if (db.written) {
      written += (written.empty() ? "" : ", ") + db.name + " " + std::to_string(db.records);
    } else {
      failed += (failed.empty() ? "" : ", ") + db.name;
    }
  }
  std::string text;
  if (!written.empty()) {
    text = (run.dryRun ? "records it would write: " : "records written: ") + written;
  }
  // The std::string is needed because two C strings cannot be joined with +.
  if (!failed.empty()) text += std::string(text.empty() ? "" : "; ") + "not written: " + failed;
  return text;
}

// Under an action that leaves the handheld alone, how to get a transfer.
std::string transferHint(const ConduitRun& run) {
  // REQUIRES: the action table has an entry for this type, as its name is used directly.
  const std::string target = syncTypeName(kSyncTypeDesktopOverwritesHandheld);
  const SyncAction* action = findSyncAction(kSyncTypeDesktopOverwritesHandheld);
  return run.name + " transfers only under \"" + target +
         "\": choose it with \"hotsync configure " + run.creator + " --choose " + action->name +
         " --set-default\", or for one sync \"hotsync sync --sync-type " + action->name + "\"";
}

nlohmann::ordered_json actionJson(const ConduitRun& run) {
  if (!run.syncType) return nullptr;
  const SyncAction* action = findSyncAction(*run.syncType);
  return {{"syncType", *run.syncType},
          {"name", action != nullptr ? action->name : nullptr},
          {"title", syncTypeName(*run.syncType)},
          {"source", actionSourceName(run.source)}};
}

}  // namespace

// An entry not yet written is reused when its database is opened again, so a retry after a failed
// close adds no second one. Opening a database that was already written adds a new entry, and the
// name then appears twice.
void ConduitRun::databaseOpened(const std::string& database) {
  for (const DatabaseWrite& db : databases) {
    if (db.name == database && !db.written) return;
  }
  databases.push_back({database, 0, false});
}

// Fills the first entry of that name not yet written. After a kept close with 12 records and a
// second open, the next close skips the entry holding 12 and fills the new one. A close that was
// not kept leaves its entry open to a later one, and a close without a matching entry changes
// nothing.
void ConduitRun::databaseClosed(const std::string& database, uint32_t records, bool kept) {
  for (DatabaseWrite& db : databases) {
    if (db.name == database && !db.written) {
      db.records = records;
      db.written = kept;
      return;
    }
  }
}

// One conduit's outcome line, which tells each part of its run (status,
// action, model files, databases, findings, hints) only where it applies:
// a condition per part.
ConduitReport reportConduit(const ConduitRun& run, size_t first,
                            const std::vector<std::string>& rawTexts,
                            std::vector<ShownEntry>* entries) {
  // One note per text, under the same index; the review fills them in.
  std::vector<EntryNote> notes(rawTexts.size());
  const ModelFileTally tally = reviewModelFiles(rawTexts, run.findings.loads, run.unopenable, &notes);
  unsigned errors = 0;
  for (size_t i = 0; i < rawTexts.size(); ++i) {
    // Text i belongs to entry first + i: with first 10 and 3 texts, entries 10 to 12 are updated.
    // The entries must reach that far.
    ShownEntry& entry = (*entries)[first + i];
    if (entry.type == logError) ++errors;
    // An empty note leaves the reason the entry already has.
    if (!notes[i].reason.empty()) entry.reason = notes[i].reason;
    if (!notes[i].hint.empty()) entry.hint = notes[i].hint;
  }

  ConduitReport report;
  report.creator = run.creator;
  report.firstEntry = first;
  report.entryCount = rawTexts.size();
  // Stricter than a result of 0, since one logged error is enough to fail the run. A run that did
  // or transferred nothing can still succeed.
  report.succeeded =
      run.ran && run.result == 0 && errors == 0 && run.discarded.empty() && !run.cancelled;

  std::string line = run.creator + " (" + run.name + "): " + statusText(run, errors, tally) +
                     (run.dryRun ? " (dry run)" : "");
  if (run.syncType) line += "; " + actionText(run);
  // Unlike in statusText, a missing action counts as doing nothing here, so neither the transfer
  // hint nor "was not changed" is added for it.
  const int32_t type = run.syncType.value_or(kSyncTypeDoNothing);
  const bool leavesHandheldAlone =
      type == kSyncTypeFast || type == kSyncTypeSlow || type == kSyncTypeHandheldOverwritesDesktop;
  if (run.ran && tally.reported) line += "; " + modelFilesText(tally, run.findings);
  if (const std::string written = databasesText(run); !written.empty()) line += "; " + written;
  if (run.ran && leavesHandheldAlone && !touchedHandheld(run)) {
    line += "; " + transferHint(run);
  }
  // A transfer that wrote nothing (no model loaded, no model list) leaves
  // every database as the last sync made it; say so rather than leave it to
  // be guessed from the counts.
  if (!run.discarded.empty()) {
    line += "; the handheld is as it was: " + run.discarded;
  } else if (run.ran && type == kSyncTypeDesktopOverwritesHandheld && !touchedHandheld(run)) {
    line += "; the handheld was not changed";
  }
  if (run.traceError != 0) {
    line += "; the trace of what it printed is cut short: " + std::string(std::strerror(run.traceError));
  }
  report.outcome = line;

  nlohmann::ordered_json databases = nlohmann::ordered_json::array();
  for (const DatabaseWrite& db : run.databases) {
    databases.push_back({{"name", db.name}, {"records", db.records}, {"written", db.written}});
  }
  // "modelFiles" starts as null to hold its place: ordered_json keeps the order of insertion, and
  // the value set below stays ahead of "databases".
  report.details = {{"name", run.name},          {"ran", run.ran},         {"result", run.result},
                    {"action", actionJson(run)}, {"errorEntries", errors}, {"modelFiles", nullptr},
                    {"databases", databases},
                    {"findings", findingsJson(run.findings.findings)}};
  if (tally.reported) {
    nlohmann::ordered_json unreadLines = nlohmann::ordered_json::array();
    for (const UnreadLine& line : tally.unreadLines) {
      // As the entry's text shows it: the file system's bytes.
      unreadLines.push_back({{"line", line.line}, {"path", codepage::ansiToDisplay(line.path)}});
    }
    report.details["modelFiles"] = {{"loaded", tally.loaded},
                                    {"refused", tally.refused},
                                    {"unreadable", tally.unreadable},
                                    {"withoutModel", tally.withoutModel},
                                    {"notRead", tally.notRead},
                                    {"listEndsAtLine", tally.listEnd == 0
                                                           ? nlohmann::ordered_json(nullptr)
                                                           : nlohmann::ordered_json(tally.listEnd)},
                                    {"notReadLines", unreadLines},
                                    {"withWarnings", run.findings.files},
                                    {"warnings", run.findings.warnings},
                                    {"listMissing", tally.listMissing},
                                    {"listUnreadable", tally.listUnreadable}};
  }
  // Added whatever the status says, so a failure text that the line leaves out, as for a cancelled
  // run, is still found here.
  if (!run.failure.empty()) report.details["failure"] = run.failure;
  return report;
}

}  // namespace host
