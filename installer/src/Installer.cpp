#include "installer/Installer.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "codepage/CodePage.h"
#include "RegularFile.h"
#include "installer/LibraryCheck.h"
#include "orvend/Version.h"

namespace installer {

namespace {

constexpr size_t kSkippedChars = 5;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads a file the way a text-mode stream on the desktop does: a carriage
// return followed by a line feed reads as one line feed.
class TextReader {
 public:
  explicit TextReader(std::FILE* f) : f_(f) {}

  // The next character, or EOF.
  int next() {
    const int c = std::getc(f_);
    if (c != '\r') return c;
    const int after = std::getc(f_);
    if (after == '\n') return '\n';
    if (after != EOF) std::ungetc(after, f_);
    return c;
  }

  bool failed() const { return std::ferror(f_) != 0; }

 private:
  std::FILE* f_;
};

// Opens path for reading as a regular file. A FIFO would hold the program
// waiting for a writer and a device may never end, so anything else counts
// as a settings file that cannot be read: *notRegular is set and errno is
// left alone. Otherwise a null result leaves errno to say why.
FilePtr openRegularStream(const char* path, bool* notRegular) {
  struct stat st;
  const int fd = openRegularFd(path, &st, notRegular);
  if (fd < 0) return nullptr;
  FilePtr file(::fdopen(fd, "rb"));
  if (!file) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

void stripLineEnd(std::string* text) {
  if (!text->empty() && text->back() == '\n') text->pop_back();
  if (!text->empty() && text->back() == '\r') text->pop_back();
}

void tell(std::FILE* err, const std::string& text) {
  if (err != nullptr) std::fprintf(err, "orvendreg: %s\n", text.c_str());
}

// "the Conduit Manager's <operation> returned <code>", and why when it says.
std::string describeFailure(const ConduitManagerOps& cm, const char* operation, int32_t result) {
  std::string text =
      std::string("the Conduit Manager's ") + operation + " returned " + std::to_string(result);
  const std::string why = cm.lastError != nullptr ? cm.lastError() : std::string();
  if (!why.empty()) text += ": " + why;
  return text;
}

// " in the HotSync home /h (/h/conduits.json)", or nothing when unknown.
std::string where(const ConduitManagerOps& cm) {
  const std::string location = cm.registryLocation != nullptr ? cm.registryLocation() : "";
  return location.empty() ? "" : " in " + location;
}

struct Step {
  const char* operation;
  int32_t result;
};

std::string joinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  return joined;
}

// A path the Conduit Manager records is used from wherever the HotSync
// Manager runs, so only a full path names one file.
std::string relativePathWarning(const std::string& path) {
  if (path.front() == '/') return "";
  return "warning: the path " + codepage::quotedWhenInvisible(path) +
         " is relative: the HotSync Manager reads it from the directory it runs in" +
         (path.find('/') == std::string::npos ? " or from the system's library folders" : "") +
         ", not from this one; give the full path";
}

}  // namespace

bool readLibraryPath(const char* settingsPath, std::string* path, std::string* warning,
                     std::string* error) {
  warning->clear();
  bool notRegular = false;
  FilePtr file = openRegularStream(settingsPath, &notRegular);
  if (!file) {
    *error = std::string("cannot open ") + settingsPath + ": " +
             (notRegular ? "it is not a regular file" : std::strerror(errno));
    return false;
  }
  TextReader reader(file.get());
  std::string skipped;
  for (int c = 0; skipped.size() < kSkippedChars && (c = reader.next()) != EOF;) {
    skipped += static_cast<char>(c);
  }
  // An editor that saves "UTF-8 with BOM" puts three bytes before "Path=",
  // so the path then starts two characters late.
  std::vector<std::string> warnings;
  if (skipped.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    warnings.push_back(std::string(settingsPath) +
                       " begins with a byte order mark, which counts as three of the five "
                       "characters before the path: save it without one");
  }
  std::string line;
  int c = EOF;
  while (line.size() < kMaxPathChars && (c = reader.next()) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  if (reader.failed()) {
    *error = std::string("cannot read ") + settingsPath + ": " + std::strerror(errno);
    return false;
  }
  if (line.empty()) {
    *error = std::string(settingsPath) +
             " ends before the conduit library's path, which starts at its sixth character";
    return false;
  }
  if (line.size() == kMaxPathChars && line.back() != '\n') {
    const int following = reader.next();
    if (following != EOF && following != '\n') {
      warnings.push_back(std::string("the path in ") + settingsPath +
                         " is longer than 199 characters; only its first 199 are used");
    }
  }
  // The path is a C text: it ends at the first NUL.
  line.resize(std::strlen(line.c_str()));
  stripLineEnd(&line);
  // An empty path names no library; registering it would first reset the
  // entry that may already work, so nothing is registered.
  if (line.empty()) {
    *error = std::string(settingsPath) +
             " gives an empty path for the conduit library (its sixth character ends the line)";
    return false;
  }
  *path = std::move(line);
  *warning = joinLines(warnings);
  return true;
}

int32_t registerConduit(const ConduitManagerOps& cm, const char* settingsPath, std::FILE* out,
                        std::FILE* err) {
  std::string path, warning, error;
  if (!readLibraryPath(settingsPath, &path, &warning, &error)) {
    tell(err, error);
    return kSettingsUnusable;
  }
  for (size_t start = 0; start < warning.size();) {
    const size_t end = std::min(warning.find('\n', start), warning.size());
    tell(err, "warning: " + warning.substr(start, end - start));
    start = end + 1;
  }
  // The Conduit Manager records the path as it is; a library that is not
  // there yet, or not a conduit, is registered all the same, but said.
  std::fprintf(out, "Registration failed <%s>\n", path.c_str());
  std::fflush(out);  // standard error's lines come after it, also in one file
  // A path whose start is hidden, or read from a file that was misread, is
  // told of below as what it is.
  const std::string relative = warning.empty() && codepage::quotedWhenInvisible(path) == path
                                   ? relativePathWarning(path)
                                   : "";
  if (!relative.empty()) tell(err, relative);
  const std::string problem = conduitLibraryProblem(path);
  if (!problem.empty()) {
    tell(err, "warning: " + problem + "; it is registered all the same, but the HotSync " +
                  "Manager cannot load it as a conduit until that is mended");
  }

  Step step{"CmCreateConduitEntry", cm.createConduitEntry(kCreatorId, kConduitType)};
  if (step.result == 0)
    step = {"CmSetConduitLibrary", cm.setConduitLibrary(kCreatorId, path.c_str())};
  if (step.result == 0) step = {"CmSetConduitName", cm.setConduitName(kCreatorId, kConduitWord)};
  if (step.result == 0)
    step = {"CmSetConduitFolder", cm.setConduitFolder(kCreatorId, kConduitWord)};
  if (step.result == 0) {
    step = {"CmSetConduitPriority", cm.setConduitPriority(kCreatorId, kConduitPriority)};
  }
  if (step.result != 0) {
    tell(err, describeFailure(cm, step.operation, step.result));
  } else {
    tell(err, std::string("registered ") + kCreatorId + " (" + codepage::quotedWhenInvisible(path) +
                  ")" + where(cm));
  }
  return step.result;
}

int32_t unregisterConduit(const ConduitManagerOps& cm) { return cm.removeConduits(kCreatorId); }

int runInstaller(int arguments, const ConduitManagerOps& cm, const char* settingsPath,
                 std::FILE* out, std::FILE* err) {
  int status = 0;
  if (arguments > 0) {
    const int32_t result = unregisterConduit(cm);
    if (result >= 0) {
      std::fprintf(out, "Unregistration succeeded for %d conduits\n", static_cast<int>(result));
      std::fflush(out);
      tell(err, "removed " + std::to_string(result) + " registration" + (result == 1 ? "" : "s") +
                    " of " + kCreatorId + where(cm) +
                    " (any argument unregisters; --home or HOTSYNC_HOME chooses the home)");
    } else {
      std::fprintf(out, "Unregistration failed %d\n", static_cast<int>(result));
      std::fflush(out);
      tell(err, describeFailure(cm, "CmRemoveConduits", result));
      status = 1;
    }
  } else {
    const int32_t result = registerConduit(cm, settingsPath, out, err);
    if (result == 0) {
      std::fprintf(out, "Registration succeeded\n");
    } else {
      std::fprintf(out, "Registration failed %d\n", static_cast<int>(result));
      status = 1;
    }
  }
  std::fflush(out);
  return status;
}

int closeOutput(std::FILE* out, int status, int failureStatus, std::FILE* err) {
  // A failed write shows only when the buffer is flushed, a delayed one only
  // at the close; either leaves a cut outcome that a script would trust.
  const bool pending = __fpending(out) != 0;
  const bool failedBefore = std::ferror(out) != 0;
  errno = 0;
  int code = std::fclose(out) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (code == EBADF && !pending && !failedBefore) code = 0;
  if (code == 0 && !failedBefore) return status;
  std::fprintf(err, "orvendreg: cannot write standard output: %s, so the output is incomplete\n",
               code != 0 ? std::strerror(code) : "a write to it failed");
  return status != 0 ? status : failureStatus;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      line.information = InformationRequest::Help;
      return line;
    }
    if (arg == "--version") line.information = InformationRequest::Version;
  }
  constexpr std::string_view kHome = "--home", kHomeIs = "--home=";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == kHome) {
      // A following option is a forgotten folder, not a folder named "--x".
      if (i + 1 < argc && argv[i + 1][0] != '-') line.home = argv[++i];
      if (line.home.empty()) line.error = "--home needs a folder (--home DIR)";
    } else if (arg.compare(0, kHomeIs.size(), kHomeIs) == 0) {
      line.home = arg.substr(kHomeIs.size());
      if (line.home.empty()) line.error = "--home needs a folder (--home=DIR)";
    } else if (arg.compare(0, 2, "--") == 0) {
      // Any argument unregisters, so a mistyped option ("--hepl") would
      // remove the registration the user meant to ask about.
      // Options are not abbreviated here either; one that begins an option
      // is named with it.
      std::string meant;
      for (const char* option : {"--help", "--home", "--version"}) {
        const std::string name = option;
        if (arg.size() > 2 && name.size() > arg.size() && name.compare(0, arg.size(), arg) == 0) {
          meant += (meant.empty() ? "" : " or ") + name;
        }
      }
      line.error = "unknown option " + arg +
                   (meant.empty() ? "" : " (options are not abbreviated: " + meant + ")") +
                   "; nothing was changed (to unregister, give a word or a single-dash "
                   "argument, such as \"orvendreg -u\")";
    } else {
      ++line.arguments;
    }
    if (!line.error.empty()) break;
  }
  return line;
}

std::string versionText() { return std::string("orvendreg ") + ORVEND_VERSION + "\n"; }

std::string helpText() {
  return "Usage: orvendreg [--home DIR] [ARGUMENT...]\n"
         "\n"
         "Registers the Orvend model conduit with the Conduit Manager, or removes its\n"
         "registration.\n"
         "\n"
         "With no argument, reads the conduit library's path from InstallWin.ini in the\n"
         "current directory (the path starts at the file's sixth character and ends with\n"
         "its line) and registers it under the creator ID Orvd, with the name and the\n"
         "folder Orvend. With any other argument than the options below, removes\n"
         "every conduit registered under Orvd; the arguments themselves are not read.\n"
         "An argument that begins with \"--\" and is none of the options below is\n"
         "refused (exit 2), so that a mistyped option never removes the registration;\n"
         "plain words and single-dash arguments unregister, as installers call it\n"
         "(\"orvendreg -u\"): so do \"orvendreg -V\" and \"orvendreg -home DIR\".\n"
         "\n"
         "Options:\n"
         "  -h, --help     print this help and exit; the registry is not touched\n"
         "  --version      print the version and exit; the registry is not touched\n"
         "  --home DIR     the HotSync home whose registry (conduits.json) is changed,\n"
         "                 as hotsync's --home; it does not count as an argument, so\n"
         "                 \"orvendreg --home DIR\" registers into DIR\n"
         "\n"
         "Environment:\n"
         "  HOTSYNC_HOME   the HotSync home when --home is not given; default\n"
         "                 $XDG_DATA_HOME/hotsync, else ~/.local/share/hotsync\n"
         "\n"
         "Standard output gives the outcome: \"Registration failed <PATH>\" with the\n"
         "path about to be registered (printed on every registration), then\n"
         "\"Registration succeeded\" or \"Registration failed CODE\"; or\n"
         "\"Unregistration succeeded for N conduits\" or \"Unregistration failed CODE\".\n"
         "Standard error says what was registered or removed and where, why anything\n"
         "failed, and what would keep the HotSync Manager from loading the path: a\n"
         "relative path, a file that is missing or no conduit library (it is\n"
         "registered all the same), characters that cannot be seen (the path is then\n"
         "shown quoted, with escapes).\n"
         "\n"
         "Exit status:\n"
         "  0  registered, unregistered, or the help or version printed\n"
         "  1  the registration or the unregistration failed, or its outcome could not\n"
         "     be written to standard output (the change itself is made)\n"
         "  2  bad usage (an unknown option, --home without a folder): the registry is\n"
         "     not touched; or standard output could not be written (the help, the\n"
         "     version)\n";
}

}  // namespace installer
