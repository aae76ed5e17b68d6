// The transfer's HotSync log texts that the HotSync host recognises, to tell
// what became of the model files: defined here once, for the driver that
// writes them and for the host that reads them back. Each is a printf format
// of the driver's; the host takes the fixed pieces between its conversions
// (formatPiece). Changing a text here changes both sides; the other texts
// of the conduit are its own.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvend::logtext {

// A listed file that could not be opened, parsed or taken (logError).
inline constexpr char kUnreadableFile[] = "Error reading XML file: %s";
// A file refused for its content, the reason after it (logError).
inline constexpr char kRefusedFile[] = "Model file %s refused: %s";
// A file refused, never loaded, because the tables hold all they can.
inline constexpr char kTablesFull[] =
    "Model file %s refused: Orvend-Th01 already holds %zu models, the most it can hold";
// A file that loaded with something to say (logPlain), the warning after it.
inline constexpr char kModelWarning[] = "Warning: model file %s %s";
// The warnings' openings: a file with no model in it.
inline constexpr char kNoModelElement[] = "holds no linLogModel element";
inline constexpr char kEmptyModelElement[] = "holds an empty linLogModel element";
// No file loaded (logPlain).
inline constexpr char kNoModels[] = "No models to transfer";
// The model list (its whole path) cannot be opened; the trailing blank is
// the conduit's own.
inline constexpr char kListMissing[] = "Cannot open file with XML descriptions: %s ";
// The model list cannot be read to its end, the C library's reason after it.
inline constexpr char kListUnreadable[] = "Cannot read file with XML descriptions: %s (%s)";
// A line after the list's end, named (the first few) or counted.
inline constexpr char kLineNotRead[] =
    "Model list line %zu not read, as the list ends at the empty line %zu: %s";
inline constexpr char kMoreLinesNotRead[] = "Model list: %zu more lines after line %zu not read";
// A line holding a zero byte.
inline constexpr char kZeroByteLine[] = "Model list line %zu holds a zero byte and is skipped";

// The fixed text of format after its n-th conversion ("%s", "%d", "%zu"; n 0 is
// the text before the first), up to the next one or the end.
constexpr std::string_view formatPiece(std::string_view format, size_t n) {
  // Plain loops: string_view::find is no constant expression in the
  // sanitizer builds.
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    while (at < format.size() && format[at] != '%') ++at;
    while (at < format.size() && format[at] != 's' && format[at] != 'd' && format[at] != 'u') ++at;
    if (at == format.size()) return {};
    ++at;
  }
  size_t end = at;
  while (end < format.size() && format[end] != '%') ++end;
  return std::string_view(format.data() + at, end - at);
}

static_assert(formatPiece(kRefusedFile, 0) == "Model file ");
static_assert(formatPiece(kRefusedFile, 1) == " refused: ");
static_assert(formatPiece(kLineNotRead, 2) == ": ");
static_assert(formatPiece(kListMissing, 1) == " ");

}  // namespace orvend::logtext
