// The conduit's standard output while it goes to the trace file: a stream
// whose flushes make no system call, and which remembers the first write
// that failed.
//
// A reader that flushes its output before each parse result (so that the two
// keep their order in one log) would otherwise write a few hundred bytes at a
// time for every small model file. Here what the stream hands over is
// gathered into blocks, and each block is written when it is full.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace host {

class TraceSink {
 public:
  // fd stays the caller's; it must stay open until the sink is gone.
  explicit TraceSink(int fd);
  // finish().
  ~TraceSink();
  TraceSink(const TraceSink&) = delete;
  TraceSink& operator=(const TraceSink&) = delete;

  // Null when no stream could be made: the caller keeps its own then.
  std::FILE* stream() const { return stream_; }

  // Writes out everything the stream was given and closes the stream.
  // Returns 0 when all of it reached the file, else the errno of the first
  // write that failed (what came after it is lost: the trace is cut).
  // REQUIRES: stream() is no longer in use.
  int finish();

 private:
  static constexpr size_t kBlock = 1 << 18;

  static ssize_t onWrite(void* cookie, const char* bytes, size_t size);
  static int onClose(void* cookie);
  // Writes the gathered block, unless a write failed before.
  void writeHeld();

  int fd_;
  std::string held_;  // gathered, not yet written
  int error_ = 0;     // the first write's errno that failed
  std::unique_ptr<char[]> buffer_;  // the stream's own buffer
  std::FILE* stream_ = nullptr;
};

}  // namespace host
