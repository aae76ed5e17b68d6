// "InstallWin.ini" files as people and tools leave them: empty, short, without
// a line end, huge, binary. The installer passes on at most 199 characters of
// one line, never a line end or a zero byte, and calls nothing when there is
// no path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "RobustSupport.h"
#include "installer/Installer.h"

namespace robust {
namespace {

std::vector<std::string> gCalls;  // the library paths the installer passed on

int32_t created(const char*, int32_t) { return 0; }
int32_t library(const char*, const char* path) {
  gCalls.push_back(path);
  return 0;
}
int32_t named(const char*, const char*) { return 0; }
int32_t prioritised(const char*, int32_t) { return 0; }
int32_t removed(const char*) { return 0; }
const installer::ConduitManagerOps kOps = {created, library, named, named, prioritised, removed};

std::string junk(size_t n) {
  std::mt19937 rng(77);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// What stands at the settings file's place when it is not a file of bytes.
enum class Kind { File, Fifo, Folder, Device };

struct Settings {
  const char* name;
  std::string bytes;
  int32_t result;
  std::string path;  // what reaches the Conduit Manager when result is 0
  Kind kind = Kind::File;
};

// The settings file of c in dir: its bytes, or a FIFO or folder in its place,
// or a device.
std::string settingsFile(const ScratchDir& dir, const Settings& c) {
  const std::string file = dir.path() + "/InstallWin.ini";
  std::filesystem::remove_all(file);
  switch (c.kind) {
    case Kind::File:
      return dir.write("InstallWin.ini", c.bytes);
    case Kind::Fifo:
      EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
      return file;
    case Kind::Folder:
      std::filesystem::create_directory(file);
      return file;
    case Kind::Device:
      return "/dev/zero";
  }
  return file;
}

TEST(InstallerSettings, HostileFilesPassOnAtMostOneShortLine) {
  const std::string huge = "path=" + std::string(10 << 20, 'p');
  const std::vector<Settings> cases = {
      {"empty", "", installer::kSettingsUnusable, ""},
      {"shorter than the skipped five", "abc", installer::kSettingsUnusable, ""},
      {"exactly the skipped five", "path=", installer::kSettingsUnusable, ""},
      {"no line end", "path=/opt/orvend/lib/liborvendsync.so", 0,
       "/opt/orvend/lib/liborvendsync.so"},
      {"CR LF, then more lines", "path=/opt/o.so\r\nsecond\r\n", 0, "/opt/o.so"},
      {"a short first line", "ab\ncd/opt/o.so\n", 0, "/opt/o.so"},
      {"a 10 MB line", huge, 0, std::string(199, 'p')},
      {"a zero byte inside the path", std::string("path=/opt/a\0b.so\n", 17), 0, "/opt/a"},
      // Nothing is read from what is not a regular file: a FIFO would wait
      // for a writer, a device may never end.
      {"a FIFO", "", installer::kSettingsUnusable, "", Kind::Fifo},
      {"a folder", "", installer::kSettingsUnusable, "", Kind::Folder},
      {"a device", "", installer::kSettingsUnusable, "", Kind::Device},
  };
  ScratchDir dir;
  for (const Settings& c : cases) {
    SCOPED_TRACE(c.name);
    gCalls.clear();
    std::string file = settingsFile(dir, c);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(installer::registerConduit(kOps, file.c_str(), out, err), c.result);
    if (c.result == 0) {
      EXPECT_EQ(gCalls, std::vector<std::string>{c.path});
    } else {
      EXPECT_TRUE(gCalls.empty());
      EXPECT_GT(std::ftell(err), 0) << "say why nothing was registered";
    }
    std::fclose(out);
    std::fclose(err);
  }

  // Binary junk: whatever comes out is one short line of text.
  for (size_t size : {7u, 300u, 4096u, 1u << 20}) {
    gCalls.clear();
    std::string file = dir.write("InstallWin.ini", junk(size));
    std::FILE* sink = std::tmpfile();
    installer::registerConduit(kOps, file.c_str(), sink, sink);
    std::fclose(sink);
    for (const std::string& path : gCalls) {
      EXPECT_LE(path.size(), 199u);
      EXPECT_EQ(path.find_first_of(std::string("\n\0", 2)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace robust
