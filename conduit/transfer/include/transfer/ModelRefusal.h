// The check that a loaded model file fits what the handheld can hold, made
// before the file takes a model number, so that a file that does not fit is
// refused as a whole and nothing of it reaches the handheld.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/ModelTables.h"

namespace orvend {

// The most variables with a value list a model holds: a value list's key is
// modelNumber * 100 + variableNumber.
constexpr uint32_t kMaxValueListVariables = 99;

// Why pending, loaded as model modelNumber, cannot join tables: a table
// would pass 65535 records, a value-list key would pass 65535 or repeat, or a
// record would not fit the transfer buffer. Empty when it fits.
std::string modelRefusal(const PendingModel& pending, const ModelTables& tables,
                         uint32_t modelNumber);

}  // namespace orvend
