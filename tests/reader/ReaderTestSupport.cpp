#include "ReaderTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "transfer/ModelLoader.h"

namespace orvend::test {

std::string ReaderTest::writeFile(const std::string& name, const std::string& xml) {
  std::filesystem::path path = dir_ / name;
  std::ofstream(path, std::ios::binary) << xml;
  return path.string();
}

LoadResult ReaderTest::loadPath(const std::string& path, uint16_t modelNumber) {
  LoadResult result;
  std::fflush(stdout);
  std::fflush(stderr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  result.rc = loadModelFile(path.c_str(), modelNumber);
  std::fflush(stdout);
  std::fflush(stderr);
  result.err = ::testing::internal::GetCapturedStderr();
  result.out = ::testing::internal::GetCapturedStdout();
  return result;
}

LoadResult ReaderTest::load(const std::string& xml, uint16_t modelNumber) {
  return loadPath(writeFile("model.xml", xml), modelNumber);
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace orvend::test
