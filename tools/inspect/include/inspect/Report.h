// The inspection as a person reads it, or as one JSON document. Both show
// texts as UTF-8 (the handheld holds Windows-1252).
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "inspect/HandheldImage.h"
#include "inspect/Inspection.h"
#include "jsonerror/JsonFormats.h"

namespace inspect {

void writeTextReport(const HandheldImage& image, const Inspection& inspection, std::ostream& out);

// A handheld text (Windows-1252) as UTF-8; "" for an absent one.
std::string utf8(const orvend::Text& text);

// The problems as the reports of orvend-inspect and orvend-export show them:
// "<n> problem(s):" and a line each, "  <database>[ record <i>]: <message>".
// REQUIRES: !problems.empty().
void writeProblems(const std::vector<Problem>& problems, std::ostream& out);
// [{database, record (null when none), message}], in the given order.
nlohmann::ordered_json problemsJson(const std::vector<Problem>& problems);

// The "format" of the JSON documents of orvend-inspect and orvend-export.
using jsonformat::kExportFormat;
using jsonformat::kInspectFormat;

// One JSON document, with a line end:
// {"format", "source", "databases": [{name, present, path, creator, type, records}
//                           or, for a file that cannot be read, {name, present, error}],
//  "models": [{number, record, title, author, date, outcome, description,
//              mse, betas, coefficients[], showCI, pageCount,
//              pages: [{number, title}],
//              variables: [{number, record, name, page, kind, type,
//                           inputStyle, input, default, dummy, valueListId,
//                           values: [{index, code, label}]}],
//              matrix: [{number, values}]}],
//  "unjoinedValueItems": [...], "problems": [{database, record, message}],
//  "unreadable": [the read errors], "clean"}
void writeJsonReport(const HandheldImage& image, const Inspection& inspection, std::ostream& out);

}  // namespace inspect
