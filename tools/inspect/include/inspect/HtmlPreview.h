// The models of an Inspection as one self-contained HTML page: each model's
// pages with their variables drawn as the (disabled) controls they are
// entered with, the coefficients, the matrix as a heat map, and every
// problem the command found beside the part it is about. orvend-inspect
// renders what reached a handheld, orvend-check what a sync would write.
//
// The page holds no script and loads nothing: one style sheet, inline, is
// all its Content-Security-Policy allows. Every text of a model is untrusted
// and is escaped; it opens from a USB stick as it opens anywhere.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/Inspection.h"

namespace inspect {

// One thing the command reports, and the part of the page it belongs to.
struct PreviewNote {
  enum class Place : uint8_t {
    Set,        // the whole set, or a record no model shows
    Model,      // models[model]
    Page,       // models[model].pages[index]
    Variable,   // models[model].variables[index]
    ValueItem,  // models[model].variables[index].items[item]
    MatrixRow,  // models[model].matrixRows[index]
  };
  Place place = Place::Set;
  size_t model = 0;
  size_t index = 0;
  size_t item = 0;
  std::string severity;  // "problem", or orvend-check's "error", "warning", "note"
  std::string where;     // "Orvend-Th03 record 4", "risk.xml:12:5"; may be empty
  std::string message;   // UTF-8
};

// orvend-inspect's problems, each placed by the record that shows it; one
// whose record no model shows (it does not decode, or joins nothing) is
// placed on the set.
std::vector<PreviewNote> notesOfProblems(const Inspection& inspection);

struct PreviewHeader {
  std::string title;                 // "Models on the handheld in hh/", UTF-8
  std::string source;                // what was read, one line
  std::vector<std::string> notices;  // shown at the top, such as an interrupted HotSync
  std::string noteWord = "problem";  // what the notes are called: "3 problems"
};

// The whole page. Notes whose place does not exist in inspection go on the set.
std::string renderHtmlPreview(const PreviewHeader& header, const Inspection& inspection,
                              const std::vector<PreviewNote>& notes);

// Writes html to path, replacing a regular file whole (a preview cut short
// never replaces a good one; a link keeps pointing at it), writing into
// anything else that is there (a device, a FIFO), or to out when path is
// "-". False with *error ("cannot write PATH: ...").
bool writeHtmlPreview(const std::string& path, const std::string& html, std::ostream& out,
                      std::string* error);

// text (UTF-8, possibly not valid) as HTML character data or attribute
// value: & < > " ' escaped, each invalid byte and each control character but
// tab and line end shown as U+FFFD.
std::string htmlEscaped(std::string_view text);

}  // namespace inspect
