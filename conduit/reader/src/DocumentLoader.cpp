#include "reader/DocumentLoader.h"

#include <cstdio>
#include <memory>
#include <string>

#include "ConsoleText.h"
#include "palm/SyncManager.h"
#include "reader/DomText.h"
#include "transfer/ModelTables.h"

namespace orvend {

xmldom::HResult requestLoad(xmldom::Document& document, const xmldom::WString& path) {
  xmldom::HResult rc = document.putAsync(false);
  if (rc < 0) return rc;
  xmldom::Variant source;
  source.type = xmldom::VarType::BStr;
  source.bstr = path;
  bool parsed = false;  // the parse result says the same and more
  return document.load(source, &parsed);
}

xmldom::HResult loadDocument(xmldom::Document& document, const xmldom::WString& path) {
  xmldom::HResult rc = requestLoad(document, path);
  if (rc < 0) return rc;
  return reportParseResult(document);
}

xmldom::HResult reportParseResult(const xmldom::Document& document) {
  std::unique_ptr<xmldom::ParseError> error;
  if (document.getParseError(&error) < 0 || !error) return xmldom::kFail;
  int32_t code = 0;
  if (error->getErrorCode(&code) < 0) return xmldom::kFail;
  // Standard output may be buffered while standard error is not: when both
  // reach one log, the previous file's trace must come before this result.
  // A host that hands the conduit one stream for both keeps that order
  // itself.
  if (stderr != stdout) std::fflush(stdout);
  if (code == 0) {
    std::fprintf(stderr, "XML document loaded successfully\n");
    return 0;
  }
  printParseError(*error);
  return code;
}

void printParseError(const xmldom::ParseError& error) {
  int32_t line = 0;
  int32_t linePos = 0;
  int32_t code = 0;
  xmldom::WString url;
  xmldom::WString reason;
  xmldom::HResult rc = error.getLine(&line);
  if (rc >= 0) rc = error.getLinepos(&linePos);
  if (rc >= 0) rc = error.getErrorCode(&code);
  if (rc >= 0) rc = error.getUrl(&url);
  if (rc >= 0) rc = error.getReason(&reason);
  if (rc < 0) return;
  std::string reasonUtf8;
  std::fprintf(stderr, "%s", consoleText(reason, &reasonUtf8));  // the reason ends its line
  if (line > 0) {
    std::string urlUtf8;
    std::fprintf(stderr, "Error on line %d, position %d in \"%s\".\n", line, linePos,
                 consolePath(url, &urlUtf8));
  }
}

namespace {

// The pass over a large document looks for a cancel of the sync every so
// many nodes, and stops counting when there is one: the file is then not
// used, so its counts do not matter.
constexpr uint32_t kNodesBetweenCancelChecks = 16384;

// Returns false when the pass is to stop.
bool countSubtree(const xmldom::Node& node, bool insidePages, DocumentCounts* counts,
                  uint32_t* visited) {
  if ((*visited)++ % kNodesBetweenCancelChecks == 0 && syncCancelRequested() != 0) return false;
  const std::string_view name = node.nodeNameView();
  if (isName(name, "var")) {
    ++counts->variables;
  } else if (isName(name, "pages")) {
    insidePages = true;
  } else if (isName(name, "page")) {
    if (insidePages) ++counts->pages;
  } else if (isName(name, "row")) {
    ++counts->rows;
  }
  bool goOn = true;
  forEachChild(node, [&](const xmldom::Node& child) {
    return goOn = countSubtree(child, insidePages, counts, visited);
  });
  return goOn;
}

}  // namespace

void countDocument(const xmldom::Node& node, bool insidePages, DocumentCounts* counts) {
  uint32_t visited = 1;  // the first check comes after as many nodes as the others
  countSubtree(node, insidePages, counts, &visited);
}

void addCounts(PendingModel& pending, const DocumentCounts& counts) {
  // The 16-bit counts wrap; the totals keep what they lost.
  pending.counts.variableCount =
      static_cast<uint16_t>(pending.counts.variableCount + counts.variables);
  pending.counts.pageCount = static_cast<uint16_t>(pending.counts.pageCount + counts.pages);
  pending.counts.rowCount = static_cast<uint16_t>(pending.counts.rowCount + counts.rows);
  pending.variableTotal += counts.variables;
  pending.pageTotal += counts.pages;
  pending.rowTotal += counts.rows;
}

int32_t countNodes(PendingModel& pending, const xmldom::Node& node, bool insidePages) {
  DocumentCounts counts;
  countDocument(node, insidePages, &counts);
  addCounts(pending, counts);
  return 0;
}

}  // namespace orvend
