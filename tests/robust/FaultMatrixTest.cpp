// Every Sync Manager call of the database phase failing, for each of the five
// databases, through the session's fault plan: the result, the log entries,
// which databases took the new models and which stayed byte for byte as they
// were.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "RobustSupport.h"
#include "transfer/ModelTables.h"

namespace robust {
namespace {

namespace fs = std::filesystem;

enum class Op { Open, Create, Purge, Write, Close };

struct FaultCase {
  Op op;
  int database;  // index into kDatabases
  int nth;       // write: which write of the database fails
  int32_t code;
};

// Three models, so that every database gets at least three records: the
// first, a middle and the last write can each fail.
constexpr int kModels = 3;

std::string opName(Op op) {
  switch (op) {
    case Op::Open:
      return "open";
    case Op::Create:
      return "create";
    case Op::Purge:
      return "purge";
    case Op::Write:
      return "write";
    case Op::Close:
      return "close";
  }
  return "?";
}

std::string planOf(const FaultCase& c) {
  std::string plan = opName(c.op) + ":" + kDatabases[c.database];
  if (c.op == Op::Write) plan += "#" + std::to_string(c.nth);
  return plan + "=" + std::to_string(c.code);
}

std::string shortName(int database) { return kDatabases[database].substr(7); }  // "Th03"

// The one error line each fault must leave.
std::string expectedError(const FaultCase& c) {
  const std::string& name = kDatabases[c.database];
  switch (c.op) {
    case Op::Open: {
      const char* suffix = nullptr;
      switch (c.code) {
        case 16388:
          suffix = "SYNCERR_FILE_NOT_OPEN";
          break;
        case 16394:
          suffix = "SYNCERR_COMM_NOT_INIT";
          break;
        case 16396:
          suffix = "SYNCERR_FILE_ALREADY_OPEN";
          break;
        case 16399:
          suffix = "SYNCERR_REMOTE_BAD_ARG";
          break;
        case 16403:
          suffix = "SYNCERR_REMOTE_MEM";
          break;
        case 16405:
          suffix = "SYNCERR_REMOTE_SYS";
          break;
        case 268452867:
          suffix = "SYNCERR_TOO_MANY_OPEN_FILES";
          break;
        case 268461072:
          suffix = "SYNCERR_LOST_CONNECTION";
          break;
      }
      return suffix ? "<Delete> SyncDBOpen " + name + " failed : " + suffix : "";
    }
    case Op::Create:
      return "<Delete> SyncDBCreate " + name + " failed";
    case Op::Purge:
      return "<Delete> SyncPurgeAllRecs " + name + " failed";
    case Op::Write:
      return "<Copy" + shortName(c.database) + "ToHH> SyncWriteRec failed";
    case Op::Close:
      return "<Delete> SyncDBClose Orvend - " + shortName(c.database) + " failed";
  }
  return "";
}

int recordsPerModel(int database) {
  // Th01 one, Th02 three pages, Th03 three variables, Th05 three rows, Th06 nine items.
  static const int kCounts[] = {1, 3, 3, 3, 9};
  return kCounts[database];
}

std::vector<FaultCase> allCases() {
  std::vector<FaultCase> cases;
  const int32_t openCodes[] = {16388, 16394, 16396, 16399, 16403, 16405, 268452867, 268461072, 77};
  for (int db = 0; db < 5; ++db) {
    for (int32_t code : openCodes) cases.push_back({Op::Open, db, 0, code});
    cases.push_back({Op::Create, db, 0, 16403});
    cases.push_back({Op::Purge, db, 0, 16405});
    const int writes = recordsPerModel(db) * kModels;
    for (int nth : {1, writes / 2 + 1, writes}) cases.push_back({Op::Write, db, nth, 16405});
    cases.push_back({Op::Close, db, 0, 268461072});
  }
  return cases;
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << planOf(c); }

class FaultMatrix : public testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    list_ = dir_.path() + "/conduit/";
    old_ = dir_.path() + "/old";
    ref_ = dir_.path() + "/ref";
    handheld_ = dir_.path() + "/handheld";
    fs::create_directories(list_);
    // The create fault needs databases that do not exist yet: that case
    // starts from an empty handheld, the others from one holding old models.
    if (GetParam().op != Op::Create) {
      useModels("old");
      SyncOutcome first = runSync(list_, old_);
      ASSERT_EQ(first.result, 0) << first.logText();
    }
    useModels("new");
    copyOld(ref_);
    SyncOutcome reference = runSync(list_, ref_);
    ASSERT_EQ(reference.result, 0) << reference.logText();
    ASSERT_TRUE(reference.errors().empty()) << reference.logText();
    copyOld(handheld_);
    before_ = snapshot(handheld_);
    after_ = snapshot(ref_);
  }

  void useModels(const std::string& tag) {
    std::string names;
    for (int m = 1; m <= kModels; ++m) {
      std::string name = tag + std::to_string(m) + ".xml";
      names += dir_.write(name, modelXml(tag + std::to_string(m))) + "\n";
    }
    writeFile(list_ + "XMLFiles.txt", names);
  }

  void copyOld(const std::string& to) {
    fs::create_directories(to);
    if (fs::exists(old_))
      for (const auto& e : fs::directory_iterator(old_))
        if (e.path().extension() == ".pdb") fs::copy_file(e.path(), to / e.path().filename());
  }

  std::string stateOf(const std::map<std::string, std::string>& files, int db) {
    auto it = files.find(fileOf(kDatabases[db]));
    return it == files.end() ? std::string("(absent)") : it->second;
  }

  ScratchDir dir_;
  std::string list_, old_, ref_, handheld_;
  std::map<std::string, std::string> before_, after_;
};

TEST_P(FaultMatrix, FailsWhereInjectedAndLeavesTheRestConsistent) {
  const FaultCase& c = GetParam();
  SyncOutcome out = runSync(list_, handheld_, planOf(c));
  ASSERT_EQ(out.begin, 0) << out.beginError;
  SCOPED_TRACE(planOf(c) + "\n" + out.logText());

  const bool endsChain = c.op == Op::Open || c.op == Op::Create || c.op == Op::Close;
  EXPECT_EQ(out.result, endsChain ? c.code : 0);
  EXPECT_TRUE(out.left.empty()) << "left open: " << out.left.front();

  std::vector<std::string> errors = out.errors();
  ASSERT_EQ(errors.size(), 1u);
  std::string want = expectedError(c);
  if (want.empty()) {  // an open code without a text of its own
    EXPECT_NE(errors[0].find(kDatabases[c.database]), std::string::npos);
    EXPECT_NE(errors[0].find(std::to_string(c.code)), std::string::npos);
  } else {
    EXPECT_EQ(errors[0], want);
  }

  std::map<std::string, std::string> now = snapshot(handheld_);
  for (int db = 0; db < 5; ++db) {
    SCOPED_TRACE(kDatabases[db]);
    if (db < c.database || (db > c.database && !endsChain)) {
      EXPECT_EQ(stateOf(now, db), stateOf(after_, db)) << "should hold the new models";
    } else if (db > c.database || endsChain) {
      EXPECT_EQ(stateOf(now, db), stateOf(before_, db)) << "should be as it was";
    }
  }
  if (c.op == Op::Purge) {
    // Nothing written after a failed purge: the database keeps its records.
    EXPECT_EQ(recordsOf(handheld_, kDatabases[c.database]),
              recordsOf(old_, kDatabases[c.database]));
  }
  if (c.op == Op::Write) {
    std::vector<std::string> want = recordsOf(ref_, kDatabases[c.database]);
    want.erase(want.begin() + (c.nth - 1));
    EXPECT_EQ(recordsOf(handheld_, kDatabases[c.database]), want);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultMatrix, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           const FaultCase& c = info.param;
                           std::string name = opName(c.op) + "_" + shortName(c.database);
                           if (c.op == Op::Write) name += "_n" + std::to_string(c.nth);
                           if (c.op == Op::Open) name += "_" + std::to_string(c.code);
                           return name;
                         });

}  // namespace
}  // namespace robust
