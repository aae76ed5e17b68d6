// The Orvend conduit's model list (XMLFiles.txt in its folder) as hotsync
// models reads and writes it: one path a line, LF line ends, no byte order
// mark, no empty line, a line end after the last line. That is the one form
// in which every line the conduit reads is a line here, and back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr char kModelListName[] = "XMLFiles.txt";
// The conduit whose list it is.
inline constexpr char kModelListCreator[] = "Orvd";

struct ModelList {
  std::vector<std::string> lines;  // the paths, as the file holds them
};

// Reads bytes as a list that can be written back exactly: true, or false
// with *why ("line 3 is empty, which ends the list: ...") when bytes hold
// what this form has no place for: a byte order mark, a CR, a zero byte, an
// empty line. A missing line end after the last line is the one thing
// supplied (the conduit reads the list the same with or without it).
// REQUIRES: list, why != nullptr.
bool parseModelList(std::string_view bytes, ModelList* list, std::string* why);

// The bytes of list in the form above.
std::string serializeModelList(const ModelList& list);

// Why path cannot be a line of the list (empty, or holds a line end or a
// zero byte), or empty when it can.
std::string unfitListLine(std::string_view path);

}  // namespace host
