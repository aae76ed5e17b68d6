// The check that a loaded model file fits what the handheld can hold, made
// before the file takes a model number, so that a file that does not fit is
// refused as a whole and nothing of it reaches the handheld.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/ModelTables.h"

namespace orvend {

// The most variables with a value list a model holds: a value list's key is
// modelNumber * 100 + variableNumber, and variable 101 of model m would have
// the key of variable 1 of model m + 1. (Variable 100's key, (m + 1) * 100,
// would be variable 0's of the next model, which no model has.)
constexpr uint32_t kMaxValueListVariables = 100;

// The key of the value list of a variable, in full: the records hold its low
// 16 bits, and a model whose keys would pass 65535 is refused.
constexpr uint32_t valueListKey(uint32_t modelNumber, uint32_t variableNumber) {
  return modelNumber * 100 + variableNumber;
}

// Why pending, loaded as model modelNumber, cannot join tables: what the walk
// stores would take a table past 65535 records, the walk met records that its
// slots, sized by the wrapping 16-bit counts, cannot hold, a value-list key
// would pass 65535 or repeat, or a record would be longer than a handheld
// database holds (or than the transfer buffer). Empty when it fits.
std::string modelRefusal(const PendingModel& pending, const ModelTables& tables,
                         uint32_t modelNumber);

// What a model file that loads but holds no model (an HTML page, a bare
// "linLogModel" element) would otherwise bring to the handheld in silence,
// said after "model file PATH ": no "linLogModel" element was met (its
// model has no title), or the model is empty (no title, variables, pages or
// coefficients). Empty for a file with a model in it. The file still loads.
std::string modelWarning(const PendingModel& pending);

}  // namespace orvend
