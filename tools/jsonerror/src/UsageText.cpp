#include "jsonerror/UsageText.h"

#include <sstream>

namespace jsonerror {

std::string unexpectedWords(const std::vector<std::string>& words) {
  std::string options, others;
  for (const std::string& word : words) {
    std::string& list = word.size() > 1 && word[0] == '-' ? options : others;
    list += (list.empty() ? "" : " ") + word;
  }
  auto named = [](const std::string& list, const char* one, const char* many) {
    return std::string(list.find(' ') == std::string::npos ? one : many) + " " + list;
  };
  std::string text = options.empty() ? "" : named(options, "unknown option", "unknown options");
  if (!others.empty()) {
    text += (text.empty() ? "" : "; ") +
            named(others, "unexpected argument", "unexpected arguments");
  }
  return text;
}

std::string unexpectedWordsError(const std::string& parserText) {
  const size_t colon = parserText.find(": ");
  if (colon == std::string::npos) return parserText;
  std::vector<std::string> words;
  std::istringstream list(parserText.substr(colon + 2));
  for (std::string word; list >> word;) words.push_back(word);
  return words.empty() ? parserText : unexpectedWords(words);
}

}  // namespace jsonerror
