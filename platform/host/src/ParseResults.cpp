#include "ParseResults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

constexpr std::string_view kLoaded = "XML document loaded successfully";
constexpr std::string_view kPlacePrefix = "Error on line ";

// "Error on line 12, position 5 in "URL"." as " at line 12, position 5", or
// empty when the line is not of that form; *lineNumber and *position are set
// to its numbers when it is.
std::string placeOf(const std::string& line, int* lineNumber, int* position) {
  if (line.rfind(kPlacePrefix, 0) != 0) return "";
  const size_t in = line.find(" in \"");
  if (in == std::string::npos) return "";
  const std::string place = line.substr(kPlacePrefix.size(), in - kPlacePrefix.size());
  if (std::sscanf(place.c_str(), "%d, position %d", lineNumber, position) != 2) {
    *lineNumber = *position = 0;
  }
  return " at line " + place;
}

}  // namespace

void ParseResultLog::feed(std::string_view bytes, size_t entriesNow) {
  for (char c : bytes) {
    if (c != '\n') {
      partial_ += c;
      continue;
    }
    takeLine(partial_, entriesNow);
    partial_.clear();
  }
}

void ParseResultLog::takeLine(const std::string& line, size_t entriesNow) {
  if (line == kLoaded) {
    results_.push_back({entriesNow, true, ""});
    return;
  }
  // The place line follows the reason it belongs to.
  int lineNumber = 0, position = 0;
  if (std::string place = placeOf(line, &lineNumber, &position);
      !place.empty() && !results_.empty() && !results_.back().loaded &&
      results_.back().entriesBefore == entriesNow) {
    results_.back().reason += place;
    results_.back().line = lineNumber;
    results_.back().position = position;
    return;
  }
  if (line.empty()) return;
  results_.push_back({entriesNow, false, line});
}

ParseResultCapture::ParseResultCapture(ParseResultLog* log, std::function<size_t()> entryCount)
    : log_(log), entryCount_(std::move(entryCount)) {
  cookie_io_functions_t io{};
  io.write = &ParseResultCapture::write;
  stream_ = ::fopencookie(this, "w", io);
  if (stream_ == nullptr) return;  // the results are then not known, nothing else changes
  std::setvbuf(stream_, nullptr, _IONBF, 0);
  saved_ = stderr;
  stderr = stream_;
}

ParseResultCapture::~ParseResultCapture() {
  if (stream_ == nullptr) return;
  stderr = saved_;
  std::fclose(stream_);
}

ssize_t ParseResultCapture::write(void* cookie, const char* bytes, size_t size) {
  auto* self = static_cast<ParseResultCapture*>(cookie);
  // On to the stream stderr was: while the sync redirects the conduit's
  // output, that is stdout's, so the results keep their place in the trace.
  const int savedErrno = errno;
  std::fwrite(bytes, 1, size, self->saved_);  // what cannot be shown is still kept
  errno = savedErrno;
  self->log_->feed(std::string_view(bytes, size), self->entryCount_());
  return ssize_t(size);
}

}  // namespace host
