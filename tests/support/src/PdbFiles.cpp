/*
 * Writes a database to a file through posixio's atomic replacement and reports failure as a store
 * Result. The failed step and the status together make the message.
 */
#include "support/PdbFiles.h"

#include "posixio/FailureText.h"
#include "posixio/PosixIo.h"

namespace testsupport {
namespace {

const char* stepText(posixio::AtomicStep step) {
  switch (step) {
    case posixio::AtomicStep::CreateTemporary:
      return "cannot create a temporary file";
    case posixio::AtomicStep::KeepMode:
      return "cannot give the temporary file the database's owner and mode";
    case posixio::AtomicStep::Write:
      return "cannot write";
    case posixio::AtomicStep::Flush:
      return "cannot flush";
    case posixio::AtomicStep::Close:
      return "cannot close";
    case posixio::AtomicStep::Rename:
      return "cannot replace";
    case posixio::AtomicStep::FlushFolder:
      return "database replaced, but the folder could not be flushed";
  }
  // Reached only by a value that has no case above.
  return "cannot write";
}

}  // namespace

pdbstore::Result writePdbFileAtomic(const std::string& path, const pdbstore::PdbDatabase& db) {
  std::string cause;
  // Checked before any file is touched, so a database that cannot be written leaves the one at
  // path as it was.
  if (!pdbstore::checkWritable(db, &cause)) {
    return pdbstore::Result::damaged(
        posixio::failureText(path, "cannot write the database", cause));
  }
  posixio::AtomicWriteOptions options;
  options.mode = 0666;
  options.keepExistingMode = true;
  posixio::AtomicWriteFailure failed;
  const posixio::Status status =
      posixio::writeFileAtomic(path, pdbstore::serializePdb(db), options, &failed);
  if (status.ok()) return pdbstore::Result();
  std::string message = posixio::failureText(failed.path, stepText(failed.step), status);
  // An error does not prove that the old file is still there: when FlushFolder fails, the new
  // database is already in place, and the result is still an error.
  return status.notFound() ? pdbstore::Result::notFound(std::move(message))
                           : pdbstore::Result::ioError(std::move(message));
}

}  // namespace testsupport
