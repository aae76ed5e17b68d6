#include "TerminalDialog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "codepage/CodePage.h"
#include "desktopui/HotSyncActionDlg.h"
#include "posixio/PosixIo.h"

namespace desktopui {
namespace {

// The terminal device, opened for the dialog and closed on every way out.
class TerminalFd {
 public:
  TerminalFd() { posixio::openFile("/dev/tty", O_RDWR | O_NOCTTY, 0, &fd_); }
  int fd() const { return fd_.get(); }

 private:
  posixio::UniqueFd fd_;
};

// The mode to put back if a signal ends the process while the dialog shows.
int signalFd = -1;
termios signalMode{};

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP};

void restoreAndReraise(int signal) {
  if (signalFd >= 0) ::tcsetattr(signalFd, TCSANOW, &signalMode);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Raw input (no line editing, no echo, no signal keys: Ctrl-C arrives as a
// key) for as long as it lives; the saved mode comes back on every way out,
// a terminating signal included.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    signalFd = fd_;
    signalMode = saved_;
    struct sigaction action {};
    action.sa_handler = restoreAndReraise;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &action, &previous_[i]);
    }
    handlersSet_ = true;
    active_ = ::tcsetattr(fd_, TCSADRAIN, &raw) == 0;
  }
  ~RawMode() {
    if (active_) ::tcsetattr(fd_, TCSADRAIN, &saved_);
    if (!handlersSet_) return;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    signalFd = -1;
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
  bool handlersSet_ = false;
  struct sigaction previous_[std::size(kEndingSignals)]{};
};

enum class Key { Up, Down, Digit, Space, Enter, Cancel, Other, Failed };

// One byte, or -1 at end of input or on an error. timeoutMs < 0 waits.
int readByte(int fd, int timeoutMs) {
  if (timeoutMs >= 0) {
    pollfd p{fd, POLLIN, 0};
    const int ready = posixio::retryInterrupted([&] { return ::poll(&p, 1, timeoutMs); });
    if (ready <= 0) return -1;
  }
  unsigned char c;
  const ssize_t n = posixio::retryInterrupted([&] { return ::read(fd, &c, 1); });
  return n == 1 ? c : -1;
}

// An escape byte alone is the Esc key; one followed at once by "[A" or "OA"
// (and B) is an arrow key.
Key readKey(int fd, int* digit) {
  int c = readByte(fd, -1);
  if (c < 0) return Key::Failed;
  // The entries are numbered from 0, as the host's --choose numbers them.
  if (c >= '0' && c < '0' + kActionCount) {
    *digit = c - '0';
    return Key::Digit;
  }
  switch (c) {
    case ' ':
      return Key::Space;
    case '\r':
    case '\n':
      return Key::Enter;
    case 3:  // Ctrl-C
    case 4:  // Ctrl-D
    case 'q':
      return Key::Cancel;
    case 'k':
      return Key::Up;
    case 'j':
      return Key::Down;
    case 0x1b:
      break;
    default:
      return Key::Other;
  }
  int next = readByte(fd, 50);
  if (next < 0) return Key::Cancel;
  if (next != '[' && next != 'O') return Key::Other;
  int code = readByte(fd, 50);
  if (code == 'A') return Key::Up;
  if (code == 'B') return Key::Down;
  return Key::Other;
}

constexpr int kDialogLines = 11;

std::string renderDialog(const std::string& conduitName, const DialogChoice& choice) {
  std::string out;
  auto line = [&out](const std::string& text) { out += "\r\x1b[2K" + text + "\r\n"; };
  line("Change HotSync Action");
  line("  Conduit: " + codepage::ansiToUtf8(conduitName));
  line("");
  for (int i = 0; i < kActionCount; ++i) {
    bool selected = i == choice.actionIndex;
    line(std::string(selected ? "> (*) " : "  ( ) ") + std::to_string(i) + " " + kActionNames[i]);
  }
  line("");
  line(std::string("  [") + (choice.makeDefault ? "x" : " ") + "] Set as default");
  line("");
  line("  [ OK: Enter ]  [ Cancel: Esc ]   Up/Down or 0-3 choose, Space sets the default");
  return out;
}

}  // namespace

int runTerminalDialog(const std::string& conduitName, DialogChoice* choice) {
  TerminalFd terminal;
  if (terminal.fd() < 0) return kDialogFailed;
  RawMode raw(terminal.fd());
  if (!raw.active()) return kDialogFailed;

  DialogChoice working = *choice;
  if (!posixio::writeAll(terminal.fd(), renderDialog(conduitName, working)).ok())
    return kDialogFailed;
  for (;;) {
    int digit = 0;
    Key key = readKey(terminal.fd(), &digit);
    switch (key) {
      case Key::Up:
        working.actionIndex = (working.actionIndex + kActionCount - 1) % kActionCount;
        break;
      case Key::Down:
        working.actionIndex = (working.actionIndex + 1) % kActionCount;
        break;
      case Key::Digit:
        working.actionIndex = digit;
        break;
      case Key::Space:
        working.makeDefault = !working.makeDefault;
        break;
      case Key::Enter:
        *choice = working;
        posixio::writeAll(terminal.fd(), "\r\n");
        return kIdOk;
      case Key::Cancel:
        posixio::writeAll(terminal.fd(), "\r\n");
        return kIdCancel;
      case Key::Failed:
        return kDialogFailed;
      case Key::Other:
        continue;
    }
    std::string redraw = "\x1b[" + std::to_string(kDialogLines) + "A";
    if (!posixio::writeAll(terminal.fd(), redraw + renderDialog(conduitName, working)).ok()) {
      return kDialogFailed;
    }
  }
}

}  // namespace desktopui
