/*
 * Rewords command-line errors as plain text. unexpectedWordsError splits a parser's message into
 * words and hands them to unexpectedWords, which sorts them into options and arguments and asks
 * abbreviationNote about each option. plainParserText stands apart and handles the message for a
 * missing value. Both functions that take parser text give it back unchanged when it lacks the
 * form they look for.
 */
#include "jsonerror/UsageText.h"

#include <sstream>
#include <string_view>

namespace jsonerror {

namespace {

// " (options are not abbreviated: --dry-run)" when word, up to any "=",
// begins one or more of longOptions; empty otherwise.
std::string abbreviationNote(const std::string& word, const std::vector<std::string>& longOptions) {
  // "--dry=1" is compared as "--dry"; without "=", find gives npos and the whole word is kept.
  const std::string stem = word.substr(0, word.find('='));
  // A bare "--" begins every long option and would match them all, so at least one more character
  // is needed.
  if (stem.size() < 3 || stem.compare(0, 2, "--") != 0) return "";
  std::string meant;
  for (const std::string& option : longOptions) {
    // Only a longer option counts: a word equal to an option does not abbreviate it.
    if (option.size() > stem.size() && option.compare(0, stem.size(), stem) == 0 &&
        meant.find(option) == std::string::npos) {
      meant += (meant.empty() ? "" : " or ") + option;
    }
  }
  return meant.empty() ? "" : " (options are not abbreviated: " + meant + ")";
}

}  // namespace

std::string unexpectedWords(const std::vector<std::string>& words,
                            const std::vector<std::string>& longOptions) {
  std::string options, others, notes;
  for (const std::string& word : words) {
    const bool option = word.size() > 1 && word[0] == '-';
    std::string& list = option ? options : others;
    list += (list.empty() ? "" : " ") + word;
    // Notes are gathered apart from the names, so they follow the whole list of options.
    if (option) notes += abbreviationNote(word, longOptions);
  }
  auto named = [](const std::string& list, const char* one, const char* many) {
    return std::string(list.find(' ') == std::string::npos ? one : many) + " " + list;
  };
  std::string text =
      options.empty() ? "" : named(options, "unknown option", "unknown options") + notes;
  if (!others.empty()) {
    text += (text.empty() ? "" : "; ") +
            named(others, "unexpected argument", "unexpected arguments");
  }
  return text;
}

std::string unexpectedWordsError(const std::string& parserText,
                                 const std::vector<std::string>& longOptions) {
  const size_t colon = parserText.find(": ");
  if (colon == std::string::npos) return parserText;
  std::vector<std::string> words;
  std::istringstream list(parserText.substr(colon + 2));
  for (std::string word; list >> word;) words.push_back(word);
  // unexpectedWords must not be given an empty list, so a message with nothing after the colon is
  // returned here.
  return words.empty() ? parserText : unexpectedWords(words, longOptions);
}

std::string plainParserText(const std::string& parserText) {
  // CLI11: "OPTION: N required TYPE missing".
  const size_t colon = parserText.find(": ");
  const size_t required = parserText.find(" required ");
  constexpr std::string_view kMissing = " missing";
  // The size test comes before the subtraction, which would wrap round on a text shorter than "
  // missing".
  if (colon == std::string::npos || required == std::string::npos || required < colon ||
      parserText.size() < kMissing.size() ||
      parserText.compare(parserText.size() - kMissing.size(), kMissing.size(), kMissing) != 0) {
    return parserText;
  }
  const std::string option = parserText.substr(0, colon);
  // For "--list: 1 required XMLFILES missing", " required " is at 9, so the type starts at 19 and
  // has 35 - 8 - 19 = 8 characters.
  const size_t typeStart = required + std::string_view(" required ").size();
  const std::string type = parserText.substr(typeStart, parserText.size() - kMissing.size() - typeStart);
  return option + " needs a value (" + option + " " + type + ")";
}

}  // namespace jsonerror
