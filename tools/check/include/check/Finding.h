// One thing orvend-check has to say about a model description or a model
// list, where it is and how bad it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace check {

enum class Severity { Note, Warning, Error };

// "note", "warning", "error": the words of the report.
std::string_view severityWord(Severity severity);

struct Finding {
  std::string file;     // as the user named it (or the model list named it)
  int32_t line = 0;     // from 1; 0 when the finding is about the whole file
  int32_t column = 0;   // in characters, from 1; 0 with line 0 or for a whole line
  Severity severity = Severity::Warning;
  std::string code;     // a short stable name, such as "unknown-element"
  std::string message;  // UTF-8, one line
  // The part of the model it is about, for the preview to show it there:
  // ordinal is the 1-based place of that variable, page or matrix row among
  // those the file stores. File for the model or the file as a whole.
  enum class Part : uint8_t { File, Variable, Page, MatrixRow };
  Part part = Part::File;
  uint32_t ordinal = 0;
};

// The finding as one line, as compilers write theirs (no line end):
// "FILE:LINE:COLUMN: SEVERITY: MESSAGE [CODE]"; "FILE:LINE: ..." for a
// finding about a whole line (column 0), "FILE: ..." for one about the
// whole file. Every tool and the sync print a finding through this alone;
// with colour, its severity is painted (error red, warning yellow, note cyan).
std::string findingLine(const Finding& finding, bool colour = false);

}  // namespace check
