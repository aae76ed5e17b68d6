#include "installer/Installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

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
FilePtr openRegularFile(const char* path, bool* notRegular) {
  *notRegular = false;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    *notRegular = true;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  FilePtr file;
  if (error == 0 && !*notRegular) {
    file.reset(::fdopen(fd, "rb"));
    if (!file) error = errno;
  }
  if (!file) {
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

struct Step {
  const char* operation;
  int32_t result;
};

}  // namespace

bool readLibraryPath(const char* settingsPath, std::string* path, std::string* warning,
                     std::string* error) {
  warning->clear();
  bool notRegular = false;
  FilePtr file = openRegularFile(settingsPath, &notRegular);
  if (!file) {
    *error = std::string("cannot open ") + settingsPath + ": " +
             (notRegular ? "it is not a regular file" : std::strerror(errno));
    return false;
  }
  TextReader reader(file.get());
  for (size_t skipped = 0; skipped < kSkippedChars; ++skipped) {
    if (reader.next() == EOF) break;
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
      *warning = std::string("the path in ") + settingsPath +
                 " is longer than 199 characters; only its first 199 are used";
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
  return true;
}

int32_t registerConduit(const ConduitManagerOps& cm, const char* settingsPath, std::FILE* out,
                        std::FILE* err) {
  std::string path, warning, error;
  if (!readLibraryPath(settingsPath, &path, &warning, &error)) {
    tell(err, error);
    return kSettingsUnusable;
  }
  if (!warning.empty()) tell(err, warning);
  std::fprintf(out, "Registration failed <%s>\n", path.c_str());

  Step step{"CmCreateConduitEntry", cm.createConduitEntry(kCreatorId, kConduitType)};
  if (step.result == 0)
    step = {"CmSetConduitLibrary", cm.setConduitLibrary(kCreatorId, path.c_str())};
  if (step.result == 0) step = {"CmSetConduitName", cm.setConduitName(kCreatorId, kConduitWord)};
  if (step.result == 0)
    step = {"CmSetConduitFolder", cm.setConduitFolder(kCreatorId, kConduitWord)};
  if (step.result == 0) {
    step = {"CmSetConduitPriority", cm.setConduitPriority(kCreatorId, kConduitPriority)};
  }
  if (step.result != 0) tell(err, describeFailure(cm, step.operation, step.result));
  return step.result;
}

int32_t unregisterConduit(const ConduitManagerOps& cm) { return cm.removeConduits(kCreatorId); }

int runInstaller(int argc, const ConduitManagerOps& cm, const char* settingsPath, std::FILE* out,
                 std::FILE* err) {
  int status = 0;
  if (argc > 1) {
    const int32_t result = unregisterConduit(cm);
    if (result >= 0) {
      std::fprintf(out, "Unregistration succeeded for %d conduits\n", static_cast<int>(result));
    } else {
      std::fprintf(out, "Unregistration failed %d\n", static_cast<int>(result));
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

}  // namespace installer
