// Loading one model description and the counting pass that sizes the
// PendingModel's lists. loadModelFile itself is declared in
// transfer/ModelLoader.h.
#pragma once

#include <cstdint>

#include "transfer/ModelTables.h"
#include "xmldom/XmlDom.h"

namespace orvend {

// The load alone: putAsync(false), then load with path; returns the first
// negative code of the two, else load's result. Prints nothing.
xmldom::HResult requestLoad(xmldom::Document& document, const xmldom::WString& path);

// Loads the file named by path synchronously. Returns 0 when the document
// parsed; the negative code of putAsync or load when either failed outright
// (nothing printed); otherwise reportParseResult's code.
xmldom::HResult loadDocument(xmldom::Document& document, const xmldom::WString& path);

// Prints "XML document loaded successfully\n" to standard error and returns 0
// when the document parsed; otherwise prints the parse error (printParseError)
// and returns its code. Returns kFail, printing nothing, when the document has
// no parse error object or no code.
xmldom::HResult reportParseResult(const xmldom::Document& document);

// Prints the reason and, when the error has a line, the line, position and
// URL to standard error. Prints nothing if any of them cannot be read.
void printParseError(const xmldom::ParseError& error);

// What the counting pass finds below a node, without wrapping.
struct DocumentCounts {
  uint32_t variables = 0;  // "var" elements
  uint32_t pages = 0;      // "page" elements below a "pages" element
  uint32_t rows = 0;       // "row" elements
};

// The counting pass over node and its whole subtree into *counts, touching
// nothing else, so that it may run wherever the document was loaded. Stops
// part way when the sync is cancelled (the counts are then of no use).
// REQUIRES: counts != nullptr.
void countDocument(const xmldom::Node& node, bool insidePages, DocumentCounts* counts);

// What loadModelFile does once the document at node has loaded: resets the
// PendingModel's counts, runs the counting pass, prepares a fresh
// ModelRecord numbered modelNumber with slots of the counted sizes, and runs
// the extraction walk. Returns 0, or 1 when syncCancelRequested said the
// sync was cancelled (the PendingModel is then not to be merged). For a tool
// that loads the document itself.
int32_t readLoadedModel(TransferContext& context, const xmldom::Node& document,
                        uint16_t modelNumber);

// Adds counts to the PendingModel's counts (16-bit, wrapping) and totals.
void addCounts(PendingModel& pending, const DocumentCounts& counts);

// Counts "var", "row", and "page" below a "pages" element into the
// PendingModel's counts (16-bit, wrapping) and unwrapped totals, for node and
// its whole subtree. The top call passes the document node and false.
// Returns 0.
int32_t countNodes(PendingModel& pending, const xmldom::Node& node, bool insidePages);

}  // namespace orvend
