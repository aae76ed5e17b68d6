// A stand-in for the model description reader in transfer tests: the listed
// path picks a builder that fills the PendingModel as the reader would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "transfer/ModelTables.h"

namespace testloader {

// Fills pending (already prepared: an empty model record carrying
// modelNumber) and returns loadModelFile's result.
using Builder = std::function<int32_t(uint16_t modelNumber, orvend::PendingModel& pending)>;

// Loading path runs builder. A path without a builder fails to load (1).
void define(const std::string& path, Builder builder);
void clear();
// Every load, in order: the path and the model number given.
const std::vector<std::pair<std::string, uint16_t>>& loads();

// Add a page, a variable, a value item or a matrix row to pending as the
// reader would: filled slots in document order, variables numbered from 1.
void addPage(orvend::PendingModel& p, uint16_t number, const char* name);
orvend::VariableRecord& addVariable(orvend::PendingModel& p, const char* name, uint16_t inputStyle);
void addValueItem(orvend::PendingModel& p, const orvend::VariableRecord& owner, const char* code,
                  const char* label);
void addRow(orvend::PendingModel& p, uint16_t number, const char* values);

// testsupport::writeFile, returning path.
std::string writeFile(const std::string& path, const std::string& content);

}  // namespace testloader
