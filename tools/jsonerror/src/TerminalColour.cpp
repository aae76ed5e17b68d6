/*
 * Turns a word into a ColourWhen, settles that into yes or no for one descriptor, and wraps text
 * in SGR codes when the answer is yes. painted takes the answer as a flag and looks at neither the
 * environment nor the descriptor itself.
 */
#include "jsonerror/TerminalColour.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace jsonerror {

bool parseColourWhen(std::string_view word, ColourWhen* when) {
  if (word == "auto") {
    *when = ColourWhen::Auto;
  } else if (word == "always") {
    *when = ColourWhen::Always;
  } else if (word == "never") {
    *when = ColourWhen::Never;
  } else {
    return false;
  }
  return true;
}

std::string colourWhenError(std::string_view word) {
  return "--color: \"" + std::string(word) + "\" is not one of auto, always, never";
}

bool colourFor(ColourWhen when, int fd) {
  if (when != ColourWhen::Auto) return when == ColourWhen::Always;
  const char* noColour = std::getenv("NO_COLOR");
  // A NO_COLOR that is set but empty counts as not set.
  if (noColour != nullptr && noColour[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  // isatty gives 0 for a bad descriptor too, so that also means no colour.
  return isatty(fd) == 1;
}

std::string painted(std::string_view text, Paint paint, bool colour) {
  // Empty text gets no codes, so it stays empty.
  if (!colour || text.empty()) return std::string(text);
  // Bold red, yellow, cyan, green: the colours compilers and git use.
  const char* start = paint == Paint::Error     ? "\033[1;31m"
                      : paint == Paint::Warning ? "\033[33m"
                      : paint == Paint::Note    ? "\033[36m"
                                                : "\033[32m";
  return start + std::string(text) + "\033[0m";
}

}  // namespace jsonerror
