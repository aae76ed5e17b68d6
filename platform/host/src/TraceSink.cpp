/*
 * Routes a C stream through fopencookie into held_, which goes to the descriptor a block at a
 * time. Flushing the stream only reaches onWrite; closing it in finish makes onClose write the
 * remainder. Once error_ is set, nothing more is written.
 */
#include "TraceSink.h"

#include <cerrno>

#include "posixio/PosixIo.h"

namespace host {

TraceSink::TraceSink(int fd) : fd_(fd) {
  // Room for a block and one more buffer of the stream: gathering never
  // reallocates.
  held_.reserve(2 * kBlock);
  buffer_ = std::make_unique_for_overwrite<char[]>(kBlock);
  cookie_io_functions_t io{};
  io.write = &TraceSink::onWrite;
  io.close = &TraceSink::onClose;
  stream_ = ::fopencookie(this, "w", io);
  if (stream_ == nullptr) return;
  std::setvbuf(stream_, buffer_.get(), _IOFBF, kBlock);
}

// Harmless after an explicit finish(), which leaves stream_ null. Closing here also comes before
// buffer_, which the stream uses, is freed.
TraceSink::~TraceSink() { finish(); }

int TraceSink::finish() {
  if (stream_ != nullptr) std::fclose(stream_);  // onClose writes the rest
  stream_ = nullptr;
  return error_;
}

ssize_t TraceSink::onWrite(void* cookie, const char* bytes, size_t size) {
  auto* self = static_cast<TraceSink*>(cookie);
  if (self->error_ != 0) {
    errno = self->error_;
    return -1;
  }
  self->held_.append(bytes, size);
  if (self->held_.size() >= kBlock) self->writeHeld();
  return static_cast<ssize_t>(size);
}

int TraceSink::onClose(void* cookie) {
  auto* self = static_cast<TraceSink*>(cookie);
  if (!self->held_.empty()) self->writeHeld();
  return self->error_ == 0 ? 0 : -1;
}

void TraceSink::writeHeld() {
  if (error_ == 0) {
    const posixio::Status status = posixio::writeAll(fd_, held_);
    if (!status.ok()) error_ = status.code();
  }
  // Emptied even after a failure, so lost output does not pile up.
  held_.clear();
}

}  // namespace host
