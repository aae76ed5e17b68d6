// Database files written straight into a folder, as a test's fixture: the
// store itself writes databases only through a session's commit.
#pragma once

#include <string>

#include "pdbstore/PdbFile.h"

namespace testsupport {

// Replaces path by db's file atomically (posixio::writeFileAtomic: a
// temporary beside it, flushed, renamed over it, the folder flushed), keeping
// an existing file's mode. Damaged when db cannot be laid out, else an I/O
// error naming the step, the path and the cause.
pdbstore::Result writePdbFileAtomic(const std::string& path, const pdbstore::PdbDatabase& db);

}  // namespace testsupport
