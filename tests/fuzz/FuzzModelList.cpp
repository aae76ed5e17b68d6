// A model list ("XMLFiles.txt") through the whole transfer, against the
// recording fake of the Sync Manager: whatever the list holds, the transfer
// ends, leaves no database open and no record behind, and every record it
// writes fits the handheld.
//
// The list's lines are resolved against a scratch folder that holds a few
// model files (good, broken, empty). Inputs naming an absolute path or
// climbing out with ".." are skipped, so that the fuzzer never reads the
// machine's own files (a device could block it for good).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "support/RecordingSyncManager.h"
#include "transfer/ModelTables.h"
#include "transfer/TransferDriver.h"

namespace {

const char kGoodModel[] =
    "<?xml version=\"1.0\"?>\n<linLogModel title=\"A\"><pages><page n=\"1\">P</page></pages>"
    "<variables><var><name>x</name><type>categorical</type><input>pulldown</input>"
    "<values>lo;hi</values><encoding>0;1</encoding><page>1</page></var></variables>"
    "<betas><beta>1</beta><beta>2</beta></betas><matrix><row n=\"1\">1;0</row></matrix>"
    "<MSE>0.1</MSE></linLogModel>\n";

bool namesOutside(std::string_view list) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(start, end - start);
    if (!line.empty() && line[0] == '/') return true;
    if (line.find("..") != std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

void prepareFolder() {
  fuzzsupport::writeScratchFile("a.xml", kGoodModel);
  fuzzsupport::writeScratchFile("b.xml", kGoodModel);
  fuzzsupport::writeScratchFile("bad.xml", "<linLogModel><var>");
  fuzzsupport::writeScratchFile("empty.xml", "");
  if (chdir(fuzzsupport::scratchDir().c_str()) != 0) {
    std::perror("chdir");
    std::abort();
  }
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::silenceStdout();
  prepareFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view list = fuzzsupport::asText(data, size);
  if (namesOutside(list)) return 0;
  fuzzsupport::writeScratchFile("XMLFiles.txt", list);

  support::RecordingSyncManager& fake = support::RecordingSyncManager::instance();
  fake.reset();
  SyncRunProperties props{};
  props.syncType = 3;
  std::snprintf(props.folderPath, sizeof props.folderPath, "%s/",
                fuzzsupport::scratchDir().c_str());
  int32_t result = orvend::runTransfer(props);

  check(result == 0, "the transfer failed against a handheld that never fails");
  check(fake.openDatabases() == 0, "a database was left open");
  for (const support::SyncEvent& e : fake.events()) {
    if (e.op == support::SyncOp::Write) check(e.bytes.size() <= 65535, "a record passed 64 KB");
  }
  return 0;
}
