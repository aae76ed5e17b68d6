// Runs a fuzz target over files and folders of inputs, as libFuzzer would run
// one input: every seed of the corpus and every saved regression, in order.
// Missing folders are skipped (a target may have no regression yet). Exits 0
// when every input ran through; a finding aborts through the sanitizers. An
// input still running after ORVEND_TEST_SECONDS (60 unless set) is named and
// ends the run with status 1: a hang fails in seconds.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

static std::vector<fs::path> inputsUnder(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_regular_file(root, ec)) return {root};
  if (!fs::is_directory(root, ec)) return {};
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.' &&
        entry.path().filename() != "README.md")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The input being run, for the alarm's message.
static char gInput[4096];

static void onAlarm(int) {
  static const char kHead[] = "input ";
  static const char kTail[] = " did not finish in time (ORVEND_TEST_SECONDS)\n";
  (void)!write(2, kHead, sizeof kHead - 1);
  (void)!write(2, gInput, std::strlen(gInput));
  (void)!write(2, kTail, sizeof kTail - 1);
  _exit(1);
}

static unsigned inputSeconds() {
  const char* text = std::getenv("ORVEND_TEST_SECONDS");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return seconds > 0 ? unsigned(seconds) : 60;
}

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  const unsigned seconds = inputSeconds();
  signal(SIGALRM, onAlarm);
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    for (const fs::path& file : inputsUnder(argv[i])) {
      std::ifstream in(file, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
      if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 2;
      }
      // An empty vector's data() may be null; libFuzzer never passes null.
      static const uint8_t kNothing = 0;
      std::snprintf(gInput, sizeof gInput, "%s", file.c_str());
      alarm(seconds);
      LLVMFuzzerTestOneInput(bytes.empty() ? &kNothing : bytes.data(), bytes.size());
      alarm(0);
      ++count;
    }
  }
  std::fprintf(stderr, "%zu inputs ran\n", count);
  return 0;
}
