// The layout of hotsync's --help: fit for an 80-column terminal, each option
// with the word its value stands for ("--home DIR"), and no more. The option
// texts themselves are the ones the man page lists; a test compares the two.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace host {

class HelpFormatter : public CLI::Formatter {
 public:
  static constexpr size_t kNameColumn = 24;
  static constexpr size_t kLineWidth = 79;

  HelpFormatter() { column_width(kNameColumn); }

  // "-h, --help" rather than "-h,--help".
  std::string make_option_name(const CLI::Option* opt, bool positional) const override {
    if (positional) return opt->get_name(true, false);
    std::string names = opt->get_name(false, true), spaced;
    for (char c : names) spaced += c == ',' ? std::string(", ") : std::string(1, c);
    return spaced;
  }
  // The value's word only: whether an option is required or excludes another
  // is said in its description, where it reads as a sentence.
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (opt->get_type_size() == 0 || opt->get_type_name().empty()) return "";
    if (!opt->nonpositional()) return "";
    return " " + opt->get_type_name();
  }
  // Wrapped so that no line passes kLineWidth; CLI11 indents each new line.
  std::string make_option_desc(const CLI::Option* opt) const override {
    return wrap(opt->get_description(), kLineWidth - kNameColumn);
  }

  static std::string wrap(const std::string& text, size_t width) {
    std::string out, line, word;
    auto flushWord = [&] {
      if (word.empty()) return;
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        out += line + "\n";
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
      word.clear();
    };
    for (char c : text) {
      if (c == ' ') {
        flushWord();
      } else if (c == '\n') {
        flushWord();
        out += line + "\n";
        line.clear();
      } else {
        word += c;
      }
    }
    flushWord();
    return out + line;
  }
};

}  // namespace host
