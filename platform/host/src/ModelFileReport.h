// What became of the model files a transfer named, read from the model
// conduit's own log entries, whose texts the conduit and the host take from
// transfer/LogTexts.h ("Error reading XML file: PATH", "Model file PATH
// refused: WHY", "Warning: model file PATH holds no linLogModel element; ...",
// "No models to transfer", "Cannot open file with XML descriptions: PATH ",
// "Cannot read file with XML descriptions: PATH (WHY)",
// "Model list line N not read, as the list ends at the empty line E: PATH",
// "Model list: K more lines after line N not read") and from the loads its
// reader made, as the host's own DOM stand-in told of them.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "ParseResults.h"

namespace host {

// A line of the model list after its end, which the transfer did not read.
struct UnreadLine {
  unsigned line = 0;
  std::string path;
};

struct ModelFileTally {
  bool reported = false;        // the conduit read a model list (or tried to)
  bool listMissing = false;     // "Cannot open file with XML descriptions"
  bool listUnreadable = false;  // "Cannot read file with XML descriptions"
  unsigned loaded = 0;
  unsigned refused = 0;     // parsed, or not even loaded, but not taken
  unsigned unreadable = 0;  // could not be opened or parsed
  // Loaded, but with no model in them (no linLogModel element, or an empty
  // one): their paths, in list order.
  std::vector<std::string> withoutModel;
  // Lines after the empty line that ends the list (listEnd): every one
  // counted, those the conduit named in unreadLines.
  unsigned notRead = 0;
  unsigned listEnd = 0;
  std::vector<UnreadLine> unreadLines;
};

// What the host adds to a log entry of a model file.
struct EntryNote {
  std::string reason;  // why the file could not be used
  std::string hint;    // what would mend it, when the host can tell
};

// Why each path the conduit logged as unreadable could not be opened, as
// opening it said at the moment the entry was written: path to reason.
using UnopenableAtEntry = std::unordered_map<std::string, std::string>;

// For an "Error reading XML file" entry, notes in *seen why its path cannot
// be opened at this moment; nothing for any other entry, or a path that
// opens (its load is what failed). Called as each entry is written.
void noteUnopenable(const std::string& text, UnopenableAtEntry* seen);

// Walks one conduit's log entries (their texts as the conduit wrote them)
// with the loads its run made (ModelFindings: what the DOM stand-in told of
// each), joined by path. A file loaded is one that parsed and was not then
// logged as unreadable (refused). Sets (*notes)[i].reason, for each "Error
// reading XML file" entry i of a file that could not be opened or parsed, to
// why: the parser's result for its load, else, for a file the conduit did
// not get as far as loading, what opening the path said when the entry was
// written (unopenable; what it says now when that has none), e.g. "The file
// could not be opened: No such file or directory"; and its hint to
// xmldom::encodingHint's for the place of the parse error. For the first
// line not read, the hint says how to have it read.
// REQUIRES: notes->size() == texts.size().
ModelFileTally reviewModelFiles(const std::vector<std::string>& texts,
                                const std::vector<ParseResult>& loads,
                                const UnopenableAtEntry& unopenable,
                                std::vector<EntryNote>* notes);

// Why path cannot be opened for reading as a model file, in the reader's
// words, with a hint when the path begins with a byte order mark, begins or
// ends with a blank, or is relative; empty when it can be opened.
std::string whyUnopenable(const std::string& path);

}  // namespace host
