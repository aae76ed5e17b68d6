// How every program names the words its command line has no place for:
// "unknown option --bogus", "unexpected arguments a b", or both, joined by
// "; ". That text is also the "error" of the JSON answer of a tool that
// cannot start.
#pragma once

#include <string>
#include <vector>

namespace jsonerror {

// The words named: those that begin with '-' (and are more than "-") as
// options, the others as arguments, each kind in the order given.
// REQUIRES: !words.empty().
std::string unexpectedWords(const std::vector<std::string>& words);

// The text of a command-line parser's error for words it did not expect
// ("The following arguments were not expected: --bogus foo"), its words
// named as unexpectedWords names them; the text as it is when it lists none.
std::string unexpectedWordsError(const std::string& parserText);

}  // namespace jsonerror
