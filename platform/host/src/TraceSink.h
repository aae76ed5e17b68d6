// The conduit's standard output while it goes to the trace file: a stream
// whose flushes make no system call and whose writes are made by a thread of
// its own.
//
// A reader that flushes its output before each parse result (so that the two
// keep their order in one log) would otherwise write a few hundred bytes at a
// time for every small model file, and a large trace (tens of megabytes)
// would be copied into the page cache on the thread that runs the conduit.
// Here what the stream hands over is gathered into blocks, and the blocks are
// written, in order, by the sink's writer.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

  // Writes out everything the stream was given, waits for it and closes
  // the stream. Returns 0 when all of it reached the file, else the errno
  // of the first write that failed (what came after it is lost: the trace
  // is cut). REQUIRES: stream() is no longer in use.
  int finish();

 private:
  static constexpr size_t kBlock = 1 << 18;
  static constexpr size_t kMostQueued = 4;  // blocks waiting for the writer

  static ssize_t onWrite(void* cookie, const char* bytes, size_t size);
  static int onClose(void* cookie);
  // Hands the gathered block to the writer (or writes it here when there is
  // no writer); waits while kMostQueued blocks wait already.
  void passHeld();
  void runWriter();

  int fd_;
  std::string held_;  // gathered, not yet passed on
  std::mutex mutex_;
  std::condition_variable changed_;  // queue_, closing_ or room in queue_
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;  // written blocks, for reuse
  bool closing_ = false;
  int error_ = 0;  // the first write's errno that failed
  std::thread writer_;
  std::unique_ptr<char[]> buffer_;  // the stream's own buffer
  std::FILE* stream_ = nullptr;
};

}  // namespace host
