// gtest's view of a store result: ASSERT_TRUE(succeeded(readPdbFile(...)))
// fails with the store's own message.
#pragma once

#include <gtest/gtest.h>

#include "pdbstore/PdbFile.h"

namespace testsupport {

inline ::testing::AssertionResult succeeded(const pdbstore::Result& result) {
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << result.message();
}

}  // namespace testsupport
