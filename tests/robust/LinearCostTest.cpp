// Inputs whose cost once grew with their square: a list of many missing
// files, a root element of many attributes. Doubling the input at most
// doubles the sync's time, give or take a tenth: both sizes are measured in
// this test, in turns, and each by the least of its runs, so that a busy
// machine slows both alike and does not make the ratio flake.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "HostProcess.h"

namespace robust {
namespace {

class LinearCost : public HostProcess {
 protected:
  // Seconds of one sync of what prepare(count) wrote.
  double syncSeconds(const std::function<void(int)>& prepare, int count) {
    prepare(count);
    const auto start = Clock::now();
    // Missing files fail the sync; the sync's own bound stops a hung one.
    run(syncArgs(dir_.path() + "/hh"));
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // The least time of each size, measured in turns until the ratio is
  // within mostRatio (a squared cost never gets there) or five turns passed.
  void expectLinear(const char* what, const std::function<void(int)>& prepare, int count,
                    double mostRatio) {
    double once = 1e9, twice = 1e9;
    for (int turn = 0; turn < 5 && (turn < 3 || twice > mostRatio * once); ++turn) {
      once = std::min(once, syncSeconds(prepare, count));
      twice = std::min(twice, syncSeconds(prepare, 2 * count));
    }
    std::printf("[ figures  ] %s: %.3f s, doubled %.3f s, ratio %.2f\n", what, once, twice,
                twice / once);
    EXPECT_LE(twice, mostRatio * once) << what;
  }
};

TEST_F(LinearCost, AListOfMissingFilesCostsInProportionToItsLength) {
  expectLinear("a list of 80,000 missing files", [&](int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += dir_.path() + "/missing/" + std::to_string(i) + ".xml\n";
    writeFile(folder_ + "XMLFiles.txt", list);
  }, 80000, 2.2);
}

// libxml2 checks each attribute of a tag against every one before it, so a
// tag of many goes to expat, whose own cost of one tag grows some 2.7 times
// for each doubling (libexpat 2.5, measured alone): the bound here is that,
// well under the 4 of the squared cost this once had.
TEST_F(LinearCost, ARootElementOfManyAttributesCostsNoSquare) {
  const std::string model = dir_.path() + "/attributes.xml";
  writeFile(folder_ + "XMLFiles.txt", model + "\n");
  expectLinear("a root element of 200,000 attributes", [&](int count) {
    std::string xml = "<?xml version=\"1.0\"?>\n<linLogModel";
    for (int i = 0; i < count; ++i) xml += " a" + std::to_string(i) + "=\"x\"";
    writeFile(model, xml + "/>\n");
  }, 200000, 3.0);
}

}  // namespace
}  // namespace robust
