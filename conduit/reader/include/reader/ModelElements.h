// The extraction walk over a loaded model description: recognises the
// model's elements by name, fills the PendingModel and traces every node it
// meets on standard output.
#pragma once

#include <cstdint>
#include <string_view>

#include "transfer/ModelTables.h"
#include "xmldom/XmlDom.h"

namespace orvend {

// Visits node and, unless its branch handles it, its children in document
// order, into context.pending. REQUIRES: the PendingModel was prepared by
// loadModelFile (model set, lists sized by the counting pass). Returns 0, or
// 1 when it stopped part way because the sync was cancelled (asked of the
// Sync Manager every few thousand nodes): the PendingModel is then not to be
// merged.
int32_t extractModelElements(TransferContext& context, const xmldom::Node& node);

// Fills context.pending.currentVariable from the "var" element node and its
// descendants. REQUIRES: currentVariable != nullptr.
void extractVariable(TransferContext& context, const xmldom::Node& node);

// The leading decimal number of text, as the handheld's page and row numbers
// take it: leading white space skipped, an optional sign, then digits up to
// the first other character; 0 without digits. Returns the low 16 bits.
uint16_t leadingNumber(std::string_view text);

// Gives the records of a PendingModel walked as model 0 the model number
// modelNumber, and their value lists the numbers they would have had: the
// same records as a walk with that number. A load-ahead worker walks a file
// before the list's walk knows which number it gets.
void numberPendingModel(PendingModel& pending, uint16_t modelNumber);

}  // namespace orvend
