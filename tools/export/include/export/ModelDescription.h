// One model of a handheld written back as the model description whose sync
// gives the same records: each element is written the way the reader takes
// it, so that reading inverts writing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "inspect/Inspection.h"

namespace modelexport {

// The model description (UTF-8 XML) of m, the position-th model (from 1) of
// the model list it will stand in, which is the number a sync gives it.
// Appends to *problems, by database and record, whatever of m no model
// description can give back exactly; everything else is still written.
// REQUIRES: problems != nullptr.
std::string modelDescription(const inspect::InspectedModel& m, size_t position,
                             std::vector<inspect::Problem>* problems);

// A sync writes each table model by model, in the order of the list, and a
// model's value items variable by variable. Appends a problem for each
// record of Orvend-Th02, -Th03, -Th05 or -Th06 that stands before a record
// of an earlier model (or, in Orvend-Th06, of an earlier variable), which a
// sync of the exported files would reorder. REQUIRES: problems != nullptr.
void checkRecordOrder(const inspect::Inspection& inspection,
                      std::vector<inspect::Problem>* problems);

}  // namespace modelexport
