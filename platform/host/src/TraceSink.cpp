#include "TraceSink.h"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "posixio/PosixIo.h"

namespace host {

TraceSink::TraceSink(int fd) : fd_(fd) {
  // Room for a block and one more buffer of the stream: passing it on never
  // reallocates.
  held_.reserve(2 * kBlock);
  buffer_ = std::make_unique_for_overwrite<char[]>(kBlock);
  cookie_io_functions_t io{};
  io.write = &TraceSink::onWrite;
  io.close = &TraceSink::onClose;
  stream_ = ::fopencookie(this, "w", io);
  if (stream_ == nullptr) return;
  std::setvbuf(stream_, buffer_.get(), _IOFBF, kBlock);
  try {
    writer_ = std::thread([this] { runWriter(); });
  } catch (const std::system_error&) {
    // No thread to be had: the blocks are written where they are passed on.
  }
}

TraceSink::~TraceSink() { finish(); }

int TraceSink::finish() {
  if (stream_ != nullptr) std::fclose(stream_);  // onClose ends the writer
  stream_ = nullptr;
  return error_;
}

ssize_t TraceSink::onWrite(void* cookie, const char* bytes, size_t size) {
  auto* self = static_cast<TraceSink*>(cookie);
  self->held_.append(bytes, size);
  if (self->held_.size() >= kBlock) self->passHeld();
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (self->error_ != 0) {
    errno = self->error_;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

int TraceSink::onClose(void* cookie) {
  auto* self = static_cast<TraceSink*>(cookie);
  if (!self->held_.empty()) self->passHeld();
  if (self->writer_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->closing_ = true;
    }
    self->changed_.notify_all();
    self->writer_.join();
  }
  return self->error_ == 0 ? 0 : -1;
}

void TraceSink::passHeld() {
  if (!writer_.joinable()) {
    const posixio::Status status = posixio::writeAll(fd_, held_);
    if (!status.ok() && error_ == 0) error_ = status.code();
    held_.clear();
    return;
  }
  std::string next;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kMostQueued; });
    queue_.push_back(std::move(held_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  held_ = std::move(next);
  held_.clear();
  if (held_.capacity() < 2 * kBlock) held_.reserve(2 * kBlock);
}

void TraceSink::runWriter() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) return;  // closing, and everything written
    std::string block = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    const posixio::Status status = posixio::writeAll(fd_, block);
    block.clear();
    lock.lock();
    if (!status.ok() && error_ == 0) error_ = status.code();
    if (spare_.size() < kMostQueued) spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace host
