// The running log, STATE/USER/HotSync.log: each sync's part appended and
// flushed, the log renamed to HotSync.log.1 once past its bound.
#include <sys/stat.h>

#include "SyncLog.h"
#include "posixio/PosixIo.h"

namespace host {
namespace {

bool appendToFile(const std::string& path, const std::string& text, std::string* error) {
  posixio::UniqueFd fd;
  posixio::Status status = posixio::openForAppend(path, false, &fd);
  // A log made now needs its folder flushed too, or its name may not last.
  const bool made = status.notFound();
  if (made) status = posixio::openForAppend(path, true, &fd);
  if (status.ok()) status = posixio::writeAll(fd.get(), text);
  // Flushed, so that the log of a sync lasts as long as what the sync wrote.
  if (status.ok()) status = posixio::flush(fd.get());
  if (status.ok() && made) status = posixio::flushFolder(posixio::folderOf(path));
  if (!status.ok()) *error = "cannot append to " + path + ": " + status.text();
  return status.ok();
}

}  // namespace

bool appendToTextLog(const HostContext& context, const SyncRecord& record,
                     const SyncRecordTexts& texts, std::string* error) {
  const std::string log = context.logPath();
  struct stat info;
  if (posixio::statFile(log, &info).ok() && uint64_t(info.st_size) >= kLogRotateBytes)
    posixio::renameFile(log, log + ".1");
  const std::string text =
      syncHeaderLine(record) + "\n" + texts.text + syncFooterLine(record) + "\n";
  return appendToFile(log, text, error);
}

}  // namespace host
