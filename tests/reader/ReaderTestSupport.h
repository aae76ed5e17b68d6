// Shared fixture of the reader tests: model descriptions written to a
// temporary folder and loaded with the standard streams captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include "transfer/ModelTables.h"

namespace orvend::test {

// What one loadModelFile call returned and printed.
struct LoadResult {
  int32_t rc = -1;
  std::string out;  // the trace
  std::string err;  // the parse result
};

class ReaderTest : public ::testing::Test {
 protected:
  // Writes xml (UTF-8 bytes) to a file named name in the test's folder and
  // returns its path.
  std::string writeFile(const std::string& name, const std::string& xml);
  // Loads the file at path, capturing standard output and standard error.
  LoadResult loadPath(const std::string& path, uint16_t modelNumber = 1);
  // writeFile + loadPath.
  LoadResult load(const std::string& xml, uint16_t modelNumber = 1);
  // What the last load read. REQUIRES: it gave a model (and a variable i).
  const ModelRecord& model() const { return *context_.pending.model; }
  const VariableRecord& variable(size_t i = 0) const { return *context_.pending.variables.at(i); }

  // The reader's state for the test's loads.
  TransferContext context_;
  testsupport::TempFolder folder_{"orvend-reader"};
  std::filesystem::path dir_ = folder_.path();
};

}  // namespace orvend::test
