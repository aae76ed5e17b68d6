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

// The first position from start on whose character is one of chars, or
// npos. Indexed, not string_view::find: GCC's sanitizer builds cannot
// evaluate find's pointer test in a constant expression.
constexpr size_t findAnyOf(std::string_view text, std::string_view chars, size_t start) {
  for (size_t i = start; i < text.size(); ++i)
    for (const char c : chars)
      if (text[i] == c) return i;
  return std::string_view::npos;
}

// The fixed text of format after its n-th conversion ("%s", "%d", "%zu"; n 0 is
// the text before the first), up to the next one or the end.
constexpr std::string_view formatPiece(std::string_view format, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t percent = findAnyOf(format, "%", start);
    if (percent == std::string_view::npos) return {};
    const size_t letter = findAnyOf(format, "sdu", percent + 1);
    if (letter == std::string_view::npos) return {};
    start = letter + 1;
  }
  const size_t next = findAnyOf(format, "%", start);
  return format.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
}

static_assert(formatPiece(kRefusedFile, 0) == "Model file ");
static_assert(formatPiece(kRefusedFile, 1) == " refused: ");
static_assert(formatPiece(kLineNotRead, 2) == ": ");
static_assert(formatPiece(kListMissing, 1) == " ");

}  // namespace orvend::logtext
