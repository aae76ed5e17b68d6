// How every program names the words its command line has no place for:
// "unknown option --bogus", "unexpected arguments a b", or both, joined by
// "; ". That text is also the "error" of the JSON answer of a tool that
// cannot start.
//
// No program takes an abbreviation of a long option: "--dry" for "--dry-run"
// would change meaning, or stop working in scripts, the day another option
// begins the same way. An unknown option that begins a long option of the
// program is named with it: "unknown option --dry (options are not
// abbreviated: --dry-run)".
#pragma once

#include <string>
#include <vector>

namespace jsonerror {

// The words named: those that begin with '-' (and are more than "-") as
// options, the others as arguments, each kind in the order given.
// longOptions are the program's ("--dry-run", ...), for the words that
// abbreviate one. REQUIRES: !words.empty().
std::string unexpectedWords(const std::vector<std::string>& words,
                            const std::vector<std::string>& longOptions = {});

// The text of a command-line parser's error for words it did not expect
// ("The following arguments were not expected: --bogus foo"), its words
// named as unexpectedWords names them; the text as it is when it lists none.
std::string unexpectedWordsError(const std::string& parserText,
                                 const std::vector<std::string>& longOptions = {});

// A command-line parser's own wording in plain words: "--list: 1 required
// XMLFILES missing" as "--list needs a value (--list XMLFILES)"; any other
// text as it is.
std::string plainParserText(const std::string& parserText);

}  // namespace jsonerror
