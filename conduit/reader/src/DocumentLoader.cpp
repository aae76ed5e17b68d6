#include "reader/DocumentLoader.h"

#include <cstdio>
#include <memory>
#include <string>

#include "ConsoleText.h"
#include "reader/DomText.h"
#include "transfer/ModelTables.h"

namespace orvend {

xmldom::HResult loadDocument(xmldom::Document& document, const xmldom::WString& path) {
  xmldom::HResult rc = document.putAsync(false);
  if (rc < 0) return rc;
  xmldom::Variant source;
  source.type = xmldom::VarType::BStr;
  source.bstr = path;
  bool parsed = false;  // the parse result below says the same and more
  rc = document.load(source, &parsed);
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
  std::fflush(stdout);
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
                 consoleText(url, &urlUtf8));
  }
}

namespace {

void countSubtree(const xmldom::Node& node, bool insidePages) {
  PendingModel& pending = pendingModel();
  const std::u16string_view name = node.nodeNameView();
  if (isName(name, "var")) {
    ++pending.counts.variableCount;
    ++pending.variableTotal;
  } else if (isName(name, "pages")) {
    insidePages = true;
  } else if (isName(name, "page")) {
    if (insidePages) {
      ++pending.counts.pageCount;
      ++pending.pageTotal;
    }
  } else if (isName(name, "row")) {
    ++pending.counts.rowCount;
    ++pending.rowTotal;
  }
  const xmldom::Node* child = nullptr;
  if (node.getFirstChild(&child) != xmldom::kOk) return;
  while (child != nullptr) {
    countSubtree(*child, insidePages);
    const xmldom::Node* next = nullptr;
    if (child->getNextSibling(&next) != xmldom::kOk) next = nullptr;
    child = next;
  }
}

}  // namespace

int32_t countNodes(const xmldom::Node& node, bool insidePages) {
  countSubtree(node, insidePages);
  return 0;
}

}  // namespace orvend
