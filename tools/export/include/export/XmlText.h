// Handheld texts (Windows-1252 bytes) written as XML that the conduit's
// reader turns back into the same bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace modelexport {

// Where a text goes: an element's content or an attribute's value. An
// attribute value loses its tabs and line ends to the parser's normalising
// unless they are written as character references.
enum class TextPlace { Content, Attribute };

// Appends ansi to *out as UTF-8 XML: each byte becomes the Unicode character
// the code page maps it to (the five bytes Windows-1252 leaves undefined,
// which map to C1 controls, as character references such as &#x81;), the
// markup characters & < > and, in an attribute, " as references, and a CR
// as &#xD; so that it is not read as a line end. Returns the first byte XML
// cannot carry at all (a control character other than tab, line feed and
// carriage return), which is written as U+FFFD; no value when there is none.
// REQUIRES: out != nullptr.
std::optional<unsigned char> appendXmlText(std::string_view ansi, TextPlace place,
                                           std::string* out);

// True when the reader would drop or lose part of text unless the element
// keeps its white space (xml:space="preserve"): text that is white space
// only, or that starts or ends with it. White space is what XML calls so:
// blank, tab, line feed and carriage return.
bool needsPreservedSpace(std::string_view ansi);

}  // namespace modelexport
