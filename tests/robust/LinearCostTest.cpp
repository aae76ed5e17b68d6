// Inputs whose cost once grew with their square: a list of many missing
// files, a root element of many attributes. Both sizes are measured in this
// test, in turns, and each by the least of its runs, so that a busy machine
// slows both alike. On a quiet machine a doubling costs 2.0 to 2.1 times the
// time for the list (the kernel's lookup of each missing name grows a little
// faster than the list) and 2.0 to 2.4 for the attributes (libexpat's own
// cost of one tag): the bounds leave room for a loaded machine's swing and
// stay well under the 4 of a squared cost, which these once had.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

  // The least time of count and of factor times count, measured in turns
  // until the ratio is within mostPerDoubling for each doubling (a squared
  // cost never gets there) or five turns passed. Over two doublings the
  // machine's swing weighs half as much on each.
  void expectLinear(const char* what, const std::function<void(int)>& prepare, int count,
                    int doublings, double mostPerDoubling) {
    const int factor = 1 << doublings;
    double most = 1;
    for (int i = 0; i < doublings; ++i) most *= mostPerDoubling;
    double small = 1e9, large = 1e9;
    for (int turn = 0; turn < 5 && (turn < 3 || large > most * small); ++turn) {
      small = std::min(small, syncSeconds(prepare, count));
      large = std::min(large, syncSeconds(prepare, factor * count));
    }
    std::printf("[ figures  ] %s: %.3f s, %d times as many %.3f s, ratio %.2f per doubling\n",
                what, small, factor, large, std::pow(large / small, 1.0 / doublings));
    EXPECT_LE(large, most * small) << what;
  }
};

TEST_F(LinearCost, AListOfMissingFilesCostsInProportionToItsLength) {
  expectLinear("a list of 40,000 missing files", [&](int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += dir_.path() + "/missing/" + std::to_string(i) + ".xml\n";
    writeFile(folder_ + "XMLFiles.txt", list);
  }, 40000, 2, 2.5);
}

// libxml2 checks each attribute of a tag against every one before it, so a
// tag of many goes to expat, whose own cost of one tag grows some 2.7 times
// for each doubling when measured alone (libexpat 2.5).
TEST_F(LinearCost, ARootElementOfManyAttributesCostsNoSquare) {
  const std::string model = dir_.path() + "/attributes.xml";
  writeFile(folder_ + "XMLFiles.txt", model + "\n");
  expectLinear("a root element of 200,000 attributes", [&](int count) {
    std::string xml = "<?xml version=\"1.0\"?>\n<linLogModel";
    for (int i = 0; i < count; ++i) xml += " a" + std::to_string(i) + "=\"x\"";
    writeFile(model, xml + "/>\n");
  }, 200000, 1, 3.0);
}

}  // namespace
}  // namespace robust
