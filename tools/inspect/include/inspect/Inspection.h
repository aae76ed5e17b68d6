// The models a handheld holds, joined from the records of its five databases,
// and the problems found in them: what the handheld application relies on and
// does not get.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inspect/HandheldImage.h"
#include "transfer/ModelTables.h"

namespace inspect {

// One problem, with the record that shows it. record is empty for a problem
// of a whole database (missing, wrong creator or type).
struct Problem {
  std::string database;  // "Orvend-Th03"
  std::optional<size_t> record;
  std::string message;  // UTF-8
  // What a model holds as its file wrote it (a number the handheld cannot
  // read, two choices shown alike), rather than how the databases hold it:
  // written back as it is, it stays the model file's to mend.
  bool inModel = false;
};

struct InspectedVariable {
  size_t record = 0;  // index in Orvend-Th03
  orvend::VariableRecord variable;
  std::vector<orvend::ValueItem> items;  // its value list, in record order
  std::vector<size_t> itemRecords;       // index in Orvend-Th06 of each item
};

struct InspectedModel {
  // Index in Orvend-Th01; empty when that database was not given and the
  // model is known only from the other records.
  std::optional<size_t> record;
  orvend::ModelRecord model;
  std::vector<orvend::NumberedText> pages;  // record order
  std::vector<size_t> pageRecords;          // index in Orvend-Th02 of each page
  std::vector<InspectedVariable> variables;
  std::vector<orvend::NumberedText> matrixRows;
  std::vector<size_t> rowRecords;  // index in Orvend-Th05 of each row
};

struct Inspection {
  std::vector<InspectedModel> models;  // in Orvend-Th01 record order
  // Value items read without Orvend-Th03 to join them to, with their index.
  std::vector<std::pair<size_t, orvend::ValueItem>> unjoinedItems;
  std::vector<Problem> problems;  // in the order found
  bool clean() const { return problems.empty(); }
};

// Decodes every record of the image, joins them into models and checks them.
// Texts stay Windows-1252, as on the handheld.
Inspection inspectHandheld(const HandheldImage& image);

// The words of the codes; empty for a code outside the table.
const char* kindWord(uint16_t kind);
const char* inputStyleWord(uint16_t inputStyle);

}  // namespace inspect
