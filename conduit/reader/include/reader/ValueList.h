// A variable's value list: one ValueItem per field of its encoding text.
#pragma once

#include <cstdint>

#include "transfer/ModelTables.h"

namespace orvend {

// Appends one ValueItem per ';'-separated field of encoding to
// pending.valueItems and advances counts.valueItemCount (mod 65536).
// Labels are the fields of values, or for kind kKindCategorized the ranges
// around them ("< a", "a - b", "b <"). An absent text counts as empty; a label
// without its value field is empty.
void buildValueList(PendingModel& pending, uint16_t valueListId, const Text& values,
                    const Text& encoding, uint16_t kind);

}  // namespace orvend
