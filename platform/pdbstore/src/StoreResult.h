// Where the store turns a system call's failure into its Result: a missing
// file is not found, any other refusal an I/O error.
#pragma once

#include <string>

#include "pdbstore/PdbFile.h"
#include "posixio/FailureText.h"
#include "posixio/PosixIo.h"

namespace pdbstore {

// "<path>: <what>: <cause>". REQUIRES: !status.ok().
inline Result systemFailure(const posixio::Status& status, const std::string& path,
                            const std::string& what) {
  std::string message = posixio::failureText(path, what, status);
  return status.notFound() ? Result::notFound(std::move(message))
                           : Result::ioError(std::move(message));
}

}  // namespace pdbstore
