// Colour on a terminal, the same for every program: --color=auto (the
// default), always or never. Auto colours only what goes to a terminal, not
// to a pipe or a file, and never when NO_COLOR is set to anything, or TERM is
// "dumb"; --color=always colours all the same, as the option is the later and
// the more particular choice.
#pragma once

#include <string>
#include <string_view>

namespace jsonerror {

enum class ColourWhen { Auto, Always, Never };

// "auto", "always" or "never". False, leaving *when, for any other word.
bool parseColourWhen(std::string_view word, ColourWhen* when);
// The message for a word parseColourWhen refuses.
std::string colourWhenError(std::string_view word);

// Whether what goes to fd is to be coloured.
bool colourFor(ColourWhen when, int fd);

// The SGR colours of the programs' texts: an error, a warning, a note, and
// an outcome that went well.
enum class Paint { Error, Warning, Note, Good };

// text between its colour's start and the reset; text as it is when !colour.
std::string painted(std::string_view text, Paint paint, bool colour);

}  // namespace jsonerror
