// The live line a sync shows on the terminal.
#pragma once

#include <unistd.h>

#include <chrono>
#include <string>

#include "codepage/CodePage.h"
#include "posixio/PosixIo.h"
#include "syncmgr/HostSession.h"

namespace host {

// The live line on the terminal: which conduit runs, which database is being
// written and how many records it holds so far. Writes to its own copy of
// the terminal, so that it shows while the conduit's output goes elsewhere.
class ProgressLine {
 public:
  // No terminal, or no descriptor for the copy: no progress line.
  explicit ProgressLine(bool enabled) {
    if (enabled && posixio::isTerminal(STDERR_FILENO)) posixio::duplicate(STDERR_FILENO, &fd_);
  }
  ~ProgressLine() { clear(); }

  void startConduit(const std::string& label) {
    conduit_ = label;
    show(conduit_ + ": running");
  }
  void update(const syncmgr::ProgressEvent& event) {
    if (fd_.get() < 0) return;
    // A terminal needs no more than a few updates a second.
    const auto now = std::chrono::steady_clock::now();
    if (event.kind == syncmgr::ProgressEvent::RecordWritten && now - lastShown_ < kInterval) return;
    lastShown_ = now;
    std::string database = codepage::ansiToUtf8(event.database);
    std::string records =
        std::to_string(event.records) + " record" + (event.records == 1 ? "" : "s");
    switch (event.kind) {
      case syncmgr::ProgressEvent::DatabaseOpened:
        show(conduit_ + ": writing " + database);
        break;
      case syncmgr::ProgressEvent::RecordWritten:
        show(conduit_ + ": writing " + database + ", " + records);
        break;
      case syncmgr::ProgressEvent::DatabaseClosed:
        show(conduit_ + ": " + database + " done, " + records);
        break;
    }
  }
  void clear() {
    if (fd_.get() >= 0) write("\r\x1b[K");
  }

 private:
  void show(const std::string& text) {
    if (fd_.get() >= 0) write("\r\x1b[K" + text);
  }
  void write(const std::string& text) {
    // A progress line that cannot be shown is not worth failing the sync.
    posixio::writeAll(fd_.get(), text);
  }
  static constexpr std::chrono::milliseconds kInterval{100};
  posixio::UniqueFd fd_;
  std::string conduit_;
  std::chrono::steady_clock::time_point lastShown_{};
};

}  // namespace host
