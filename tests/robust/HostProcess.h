// The real hotsync and orvendreg programs run as children, and a fixture
// with the conduit registered in a HotSync home of its own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "RobustSupport.h"
#include "support/TestBounds.h"

namespace robust {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline const char kUser[] = "robust";

// A program run in a folder of its own, its output sent to files, with
// HOTSYNC_HOME and each of env ("NAME=value") set.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& cwd, const std::string& home,
        const std::string& outputs, const std::vector<std::string>& env = {}) {
    for (const std::string& a : argv) args_ += (args_.empty() ? "" : " ") + a;
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int out = open((outputs + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((outputs + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    setenv("HOTSYNC_HOME", home.c_str(), 1);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // A program still running when its test lets go of it (a failed
  // assertion returned early) is killed and reaped, not left behind.
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    testsupport::waitChild(pid_, &status, args_);
  }
  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        ended_(other.ended_),
        args_(std::move(other.args_)),
        endedBySignal_(other.endedBySignal_) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child& operator=(Child&&) = delete;

  // Signals the program, while it has not been seen to end (its pid may
  // then be another process's).
  void kill(int signal = SIGKILL) {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  // The exit status when the program has ended, else -1.
  int poll() {
    int status = 0;
    if (pid_ <= 0) return ended_;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    pid_ = -1;
    return ended_ = statusOf(status);
  }
  // The exit status, or 128 + the signal. A program that has not ended
  // within childSeconds() is killed and fails the test.
  int wait() {
    int status = 0;
    if (pid_ <= 0) return ended_;
    if (!testsupport::waitChild(pid_, &status, args_)) ADD_FAILURE() << args_;
    pid_ = -1;
    return ended_ = statusOf(status);
  }
  // Whether a signal ended the program (wait or poll told its end): 128 + a
  // signal from wait() is then no exit status the program chose.
  bool endedBySignal() const { return endedBySignal_; }

 private:
  int statusOf(int status) {
    endedBySignal_ = WIFSIGNALED(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid_ = -1;
  int ended_ = -1;    // the status poll or wait saw
  std::string args_;  // the command line, to name the program in a failure
  bool endedBySignal_ = false;
};

class HostProcess : public testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.path() + "/home";
    fs::create_directories(home_);
    dir_.write("InstallWin.ini", std::string("path=") + ORVENDSYNC_LIB + "\n");
    ASSERT_EQ(run({ORVENDREG_BIN}), 0);
    folder_ = home_ + "/" + kUser + "/Orvend/";
    fs::create_directories(folder_);
  }

  int run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    return Child(argv, dir_.path(), home_, dir_.path() + "/last", env).wait();
  }
  std::string lastErr() { return readFile(dir_.path() + "/last.err"); }

  std::vector<std::string> syncArgs(const std::string& handheld, const std::string& faults = "",
                                    const std::string& syncType = "3") {
    std::vector<std::string> argv = {HOTSYNC_BIN, "--home",     home_,    "--user",      kUser,
                                     "sync",      "--handheld", handheld, "--sync-type", syncType};
    if (!faults.empty()) argv.insert(argv.end(), {"--fail", faults});
    return argv;
  }

  // Lists models, each of the given size, under tag.
  void listModels(const std::string& tag, int count, int size) {
    std::string list;
    for (int m = 1; m <= count; ++m)
      list += dir_.write(tag + std::to_string(m) + ".xml",
                         modelXml(tag + std::to_string(m), size, size, size)) +
              "\n";
    writeFile(folder_ + "XMLFiles.txt", list);
  }

  static void restore(const std::map<std::string, std::string>& state, const std::string& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& [name, bytes] : state) writeFile(to + "/" + name, bytes);
  }

  ScratchDir dir_;
  std::string home_, folder_;
};

}  // namespace robust
