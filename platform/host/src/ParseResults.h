// What a conduit's XML reader reported of each model file it loaded: on
// standard error it prints "XML document loaded successfully" for a file that
// parsed, and for one that did not the reason ("Mismatched tag"), followed,
// when the error has a place, by "Error on line 12, position 5 in "URL".".
// The host keeps these results, each marked with the number of log entries
// the sync had when it was printed, so that a later "Error reading XML file"
// entry can be told why.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ParseResult {
  size_t entriesBefore = 0;  // log entries the sync held when it was printed
  bool loaded = false;
  std::string reason;  // when not loaded: "Mismatched tag at line 12, position 5"
  int line = 0;        // the error's place, when it has one (line > 0)
  int position = 0;
};

class ParseResultLog {
 public:
  // Takes the next bytes the reader printed; entriesNow is the number of log
  // entries at that moment. A result is complete at its line end.
  void feed(std::string_view bytes, size_t entriesNow);
  const std::vector<ParseResult>& results() const { return results_; }

 private:
  void takeLine(const std::string& line, size_t entriesNow);
  std::string partial_;
  std::vector<ParseResult> results_;
};

// For its lifetime the process's standard error stream (stderr, where the
// conduit prints its parse results) passes every byte on to the stream that
// stderr was before, and to log. entryCount gives the log's number of
// entries. Not thread-safe, like the conduit's printing it serves.
class ParseResultCapture {
 public:
  ParseResultCapture(ParseResultLog* log, std::function<size_t()> entryCount);
  ~ParseResultCapture();
  ParseResultCapture(const ParseResultCapture&) = delete;
  ParseResultCapture& operator=(const ParseResultCapture&) = delete;

 private:
  static ssize_t write(void* cookie, const char* bytes, size_t size);
  ParseResultLog* log_;
  std::function<size_t()> entryCount_;
  std::FILE* saved_ = nullptr;
  std::FILE* stream_ = nullptr;
};

}  // namespace host
