/*
 * Turns a model text into a file in the temporary folder, loads it into the fixture's context_ and
 * hands back the return code with both captured streams.
 */
#include "ReaderTestSupport.h"

#include <unistd.h>

#include <cstdio>

#include "transfer/ModelLoader.h"

namespace orvend::test {

std::string ReaderTest::writeFile(const std::string& name, const std::string& xml) {
  const std::string path = folder_.file(name);
  testsupport::writeFile(path, xml);
  return path;
}

LoadResult ReaderTest::loadPath(const std::string& path, uint16_t modelNumber) {
  LoadResult result;
  // Output still buffered from earlier would otherwise be flushed into the capture and be counted
  // as part of this load's trace.
  std::fflush(stdout);
  std::fflush(stderr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  result.rc = loadModelFile(context_, path.c_str(), modelNumber);
  std::fflush(stdout);
  std::fflush(stderr);
  result.err = ::testing::internal::GetCapturedStderr();
  result.out = ::testing::internal::GetCapturedStdout();
  return result;
}

LoadResult ReaderTest::load(const std::string& xml, uint16_t modelNumber) {
  return loadPath(writeFile("model.xml", xml), modelNumber);
}

}  // namespace orvend::test
