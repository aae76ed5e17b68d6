// The example models through the real programs: orvendreg registers the
// conduit, hotsync runs it into a handheld folder, and what arrives is read
// back by orvend-inspect and, independently, by Perl's Palm::PDB.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ShellCommand.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testsupport::readFile;
using Result = testsupport::CommandResult;

std::string quote(const std::string& s) { return testsupport::shellQuote(s); }

// Each expected key must be in actual with a matching value; arrays must
// match element by element and in length.
void expectSubset(const json& actual, const json& expected, const std::string& where) {
  if (expected.is_object()) {
    ASSERT_TRUE(actual.is_object()) << where;
    for (const auto& [key, value] : expected.items()) {
      ASSERT_TRUE(actual.contains(key)) << where << "." << key;
      expectSubset(actual[key], value, where + "." + key);
    }
  } else if (expected.is_array()) {
    ASSERT_TRUE(actual.is_array()) << where;
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (size_t i = 0; i < expected.size(); ++i)
      expectSubset(actual[i], expected[i], where + "[" + std::to_string(i) + "]");
  } else {
    EXPECT_EQ(actual, expected) << where;
  }
}

const fs::path kExamples = fs::path(ORVEND_SOURCE_DIR) / "examples";

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(ORVEND_BINARY_DIR) / "e2e-tests" / info->name();
    fs::remove_all(root_);
    fs::create_directories(root_ / "install");
    fs::create_directories(home_());
  }

  fs::path home_() const { return root_ / "home"; }
  fs::path handheld() const { return home_() / "e2e" / "handheld"; }
  fs::path conduitFolder() const { return home_() / "e2e" / "Orvend"; }

  // Runs a shell command line in dir with the HotSync home and user set.
  Result run(const std::string& command, const fs::path& dir) {
    return testsupport::runCommand("cd " + quote(dir.string()) +
                                       " && HOTSYNC_HOME=" + quote(home_().string()) +
                                       " HOTSYNC_USER=e2e SOURCE_DATE_EPOCH=1100000000 " + command,
                                   (root_ / "stderr.txt").string());
  }

  // Registers the conduit, lists the files, chooses "Desktop overwrites
  // handheld" and runs one HotSync.
  Result syncModels(const std::vector<std::string>& listLines) {
    std::ofstream(root_ / "install" / "InstallWin.ini") << "Path=" ORVENDSYNC_LIB "\n";
    Result reg = run(quote(ORVENDREG_BIN), root_ / "install");
    EXPECT_EQ(reg.status, 0) << reg.out << reg.err;
    fs::create_directories(conduitFolder());
    std::ofstream list(conduitFolder() / "XMLFiles.txt");
    for (const std::string& l : listLines) list << l << "\n";
    list.close();
    Result configure = run(quote(HOTSYNC_BIN) + " configure Orvd --choose desktop-overwrites-handheld --set-default", root_);
    EXPECT_EQ(configure.status, 0) << configure.out << configure.err;
    return run(quote(HOTSYNC_BIN) + " sync", root_);
  }

  json inspectJson(int expectedStatus) {
    Result r = run(quote(ORVEND_INSPECT_BIN) + " --json " + quote(handheld().string()), root_);
    EXPECT_EQ(r.status, expectedStatus) << r.out << r.err;
    return json::parse(r.out, nullptr, false);
  }

  fs::path root_;
};

std::vector<std::string> allExamples() {
  return {(kExamples / "cardiac-risk.xml").string(), (kExamples / "ponv.xml").string(),
          (kExamples / "schlafapnoe.xml").string()};
}

// What the three example descriptions say, as the handheld should hold it.
const char* const kExpectedModels = R"json([
 {"number": 1, "title": "Coronary heart disease, 10-year risk",
  "author": "Cardiovascular Outcomes Group", "date": "2004-03-18",
  "outcome": "Coronary event within 10 years", "mse": "0.1183", "showCI": true,
  "coefficients": ["-8.2147", "0.0652", "0.5873", "0.6210", "0.2841", "0.6135", "0.0174"],
  "pageCount": 2,
  "pages": [{"number": 1, "title": "Person"}, {"number": 2, "title": "Risk factors"}],
  "variables": [
   {"number": 1, "name": "Age (years)", "page": 1, "type": "continuous", "input": "continuous",
    "default": "55", "valueListId": 0, "values": []},
   {"number": 2, "name": "Sex", "page": 1, "type": "categorical", "input": "pulldown",
    "default": "0", "dummy": "male", "valueListId": 102,
    "values": [{"index": 0, "code": "0", "label": "female"},
               {"index": 1, "code": "1", "label": "male"}]},
   {"number": 3, "name": "Current smoker", "page": 2, "type": "categorical",
    "input": "checkbuttons", "valueListId": 103,
    "values": [{"code": "0", "label": "no"}, {"code": "1", "label": "yes"}]},
   {"number": 4, "name": "Total cholesterol (mg/dL)", "page": 2, "type": "categorized",
    "input": "pulldown", "valueListId": 104,
    "values": [{"index": 0, "code": "0", "label": "< 200"},
               {"index": 1, "code": "1", "label": "200 - 240"},
               {"index": 2, "code": "2", "label": "240 <"}]},
   {"number": 5, "name": "Systolic blood pressure (mmHg)", "page": 2, "type": "continuous",
    "input": "continuous", "default": "130", "valueListId": 0, "values": []}],
  "matrix": [{"number": 1, "values": "0.190341;-0.002108;-0.011402;-0.013877;-0.004921;-0.006230;-0.000890"},
             {"number": 2}, {"number": 3}, {"number": 4}, {"number": 5}, {"number": 6},
             {"number": 7, "values": "-0.000890;-0.000002;0.000004;0.000006;0.000001;0.000002;0.000005"}]},
 {"number": 2, "title": "Postoperative nausea and vomiting", "showCI": false,
  "coefficients": ["-2.28", "1.27", "0.65", "0.72"], "pageCount": 1,
  "pages": [{"number": 1, "title": "Patient"}],
  "variables": [{"name": "Female", "valueListId": 201}, {"name": "Non-smoker", "default": "1"},
                {"name": "Earlier PONV or motion sickness", "input": "checkbuttons",
                 "values": [{"code": "0", "label": "no"}, {"code": "1", "label": "yes"}]}],
  "matrix": []},
 {"number": 3, "title": "Obstruktive Schlafapnoe (AHI ab 15/h)",
  "author": "Schlafambulanz, Universitätsklinik",
  "description": "Wahrscheinlichkeit einer mittel- bis schwergradigen Schlafapnoe (AHI >= 15/h) bei Erwachsenen mit Schnarchen & Tagesmüdigkeit.",
  "showCI": true, "pageCount": 2,
  "pages": [{"number": 1, "title": "Körpermaße"}, {"number": 2, "title": "Anamnese"}],
  "variables": [
   {"name": "Größe (cm)", "page": 1, "input": "continuous", "valueListId": 0},
   {"name": "Halsumfang (cm)", "page": 1, "type": "categorized", "input": "groupedbuttons",
    "default": "1", "valueListId": 302,
    "values": [{"code": "0", "label": "< 37"}, {"code": "1", "label": "37 - 41"},
               {"code": "2", "label": "41 <"}]},
   {"name": "Schnarchen", "page": 2, "type": "categorical", "input": "groupedbuttons",
    "values": [{"label": "nie"}, {"label": "gelegentlich"}, {"label": "häufig"}]},
   {"name": "Bluthochdruck", "page": 2, "input": "checkbuttons", "dummy": "ja"}],
  "matrix": [{"number": 1}, {"number": 2}, {"number": 3}, {"number": 4}, {"number": 5},
             {"number": 6}, {"number": 7}]}
])json";

TEST_F(RoundTrip, ExamplesReachTheHandheldAsWritten) {
  Result sync = syncModels(allExamples());
  ASSERT_EQ(sync.status, 0) << sync.out << sync.err;
  json doc = inspectJson(0);
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["problems"], json::array());
  expectSubset(doc["models"], json::parse(kExpectedModels), "models");
}

TEST_F(RoundTrip, PalmPdbReadsTheFiveDatabases) {
  ASSERT_EQ(syncModels(allExamples()).status, 0);
  // Header fields and record counts of each file, then every value item and
  // the variables of model 3 (Windows-1252 bytes), unpacked by Perl alone.
  const std::string script =
      "for my $f (@ARGV) { my $p = Palm::PDB->new; $p->Load($f);"
      " my @r = @{$p->{records}};"
      " printf qq(%s %s %s %d\\n), $p->{name}, $p->{type}, $p->{creator}, scalar @r;"
      " for (@r) { my $d = $_->{data};"
      "  if ($p->{type} eq q(Th06)) { printf qq(  %d %d %s|%s\\n), unpack(q(n n Z* Z*), $d) }"
      "  if ($p->{type} eq q(Th03)) { my @v = unpack(q(n6 Z* Z* Z* Z*), $d);"
      "   print qq(  @v[0..5] $v[6]|$v[7]|$v[8]|$v[9]|\\n) if $v[0] == 3 } } }";
  std::string files;
  for (const char* db : {"Th01", "Th02", "Th03", "Th05", "Th06"})
    files += " " + quote((handheld() / (std::string("Orvend-") + db + ".pdb")).string());
  Result perl = run("perl -MPalm::PDB -MPalm::Raw -e " + quote(script) + files, root_);
  ASSERT_EQ(perl.status, 0) << perl.err;
  const std::string expected =
      "Orvend-Th01 Th01 Orvd 3\n"
      "Orvend-Th02 Th02 Orvd 5\n"
      "Orvend-Th03 Th03 Orvd 12\n"
      // model, variable, page, kind, inputStyle, valueListId, name|default|dummy|extraText|
      "  3 1 1 0 1 0 Gr\xF6\xDF"
      "e (cm)|175|||\n"
      "  3 2 1 2 3 302 Halsumfang (cm)|1|1;2||\n"
      "  3 3 2 1 3 303 Schnarchen|0|1;2||\n"
      "  3 4 2 1 0 304 Bluthochdruck|0|ja||\n"
      "Orvend-Th05 Th05 Orvd 14\n"
      "Orvend-Th06 Th06 Orvd 21\n"
      // valueListId index code|label
      "  102 0 0|female\n  102 1 1|male\n"
      "  103 0 0|no\n  103 1 1|yes\n"
      "  104 0 0|< 200\n  104 1 1|200 - 240\n  104 2 2|240 <\n"
      "  201 0 0|no\n  201 1 1|yes\n  202 0 0|no\n  202 1 1|yes\n  203 0 0|no\n  203 1 1|yes\n"
      "  302 0 0|< 37\n  302 1 1|37 - 41\n  302 2 2|41 <\n"
      "  303 0 0|nie\n  303 1 1|gelegentlich\n  303 2 2|h\xE4ufig\n"
      "  304 0 0|nein\n  304 1 1|ja\n";
  EXPECT_EQ(perl.out, expected);
}

TEST_F(RoundTrip, UnreadableFileIsSkippedAndTheRestRenumbered) {
  // The middle line names a file that does not exist, the last one a file
  // that does not parse: both are logged, and the readable ones become
  // models 1 and 2.
  std::ofstream(root_ / "broken.xml") << "<linLogModel title=\"x\"><description>";
  Result sync =
      syncModels({(kExamples / "ponv.xml").string(), (root_ / "absent.xml").string(),
                  (kExamples / "schlafapnoe.xml").string(), (root_ / "broken.xml").string()});
  EXPECT_NE(sync.out.find("Error reading XML file: " + (root_ / "absent.xml").string()),
            std::string::npos)
      << sync.out;
  EXPECT_NE(sync.out.find("Error reading XML file: " + (root_ / "broken.xml").string()),
            std::string::npos)
      << sync.out;
  json doc = inspectJson(0);
  ASSERT_FALSE(doc.is_discarded());
  expectSubset(doc["models"], json::parse(R"json([
    {"number": 1, "title": "Postoperative nausea and vomiting",
     "variables": [{"valueListId": 101}, {"valueListId": 102}, {"valueListId": 103}]},
    {"number": 2, "title": "Obstruktive Schlafapnoe (AHI ab 15/h)",
     "variables": [{"valueListId": 0}, {"valueListId": 202}, {"valueListId": 203},
                   {"valueListId": 204}]}])json"),
               "models");
}

// A full disk under standard output is an error, never a cut output that
// exits 0: 2 where showing was all the command did, 1 where it had changed
// something first (a sync, a stored action, a registration).
TEST_F(RoundTrip, EveryProgramTellsAnOutputItCannotWrite) {
  ASSERT_EQ(syncModels(allExamples()).status, 0);
  const std::string hotsync = quote(HOTSYNC_BIN), handheldFolder = quote(handheld().string());
  const std::string exported = quote((root_ / "exported").string());
  struct Case {
    std::string command;
    const char* program;
    int status;  // to /dev/full; to /dev/null every command exits 0
    fs::path dir;
  } cases[] = {
      {hotsync + " --help", "hotsync", 2, root_},
      {hotsync + " --version", "hotsync", 2, root_},
      {hotsync + " list", "hotsync", 2, root_},
      {hotsync + " list --json", "hotsync", 2, root_},
      {hotsync + " sync --help", "hotsync", 2, root_},
      {hotsync + " sync", "hotsync", 1, root_},
      {hotsync + " sync --json", "hotsync", 1, root_},
      {hotsync + " configure Orvd --choose 1 --set-default", "hotsync", 1, root_},
      {hotsync + " log", "hotsync", 2, root_},
      {hotsync + " log --json", "hotsync", 2, root_},
      {hotsync + " show " + handheldFolder, "hotsync", 2, root_},
      {quote(ORVENDREG_BIN) + " --help", "orvendreg", 2, root_ / "install"},
      {quote(ORVENDREG_BIN) + " --version", "orvendreg", 2, root_ / "install"},
      {quote(ORVENDREG_BIN), "orvendreg", 1, root_ / "install"},
      {quote(ORVEND_INSPECT_BIN) + " " + handheldFolder, "orvend-inspect", 2, root_},
      {quote(ORVEND_INSPECT_BIN) + " --json " + handheldFolder, "orvend-inspect", 2, root_},
      {quote(ORVEND_INSPECT_BIN) + " --version", "orvend-inspect", 2, root_},
      {quote(ORVEND_EXPORT_BIN) + " --force " + handheldFolder + " " + exported, "orvend-export",
       2, root_},
      {quote(ORVEND_EXPORT_BIN) + " --help", "orvend-export", 2, root_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Result fine = run("timeout 30 " + c.command + " >/dev/null", c.dir);
    EXPECT_EQ(fine.status, 0) << fine.err;
    Result full = run("timeout 30 " + c.command + " >/dev/full", c.dir);
    EXPECT_EQ(full.status, c.status) << full.err;
    EXPECT_NE(full.err.find(std::string(c.program) + ": cannot write standard output: "),
              std::string::npos)
        << full.err;
  }
}

TEST_F(RoundTrip, SecondSyncReplacesTheHandheldContent) {
  ASSERT_EQ(syncModels(allExamples()).status, 0);
  // Only the small model is listed now: nothing of the others is left.
  std::ofstream(conduitFolder() / "XMLFiles.txt") << (kExamples / "ponv.xml").string() << "\n";
  Result again = run(quote(HOTSYNC_BIN) + " sync", root_);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  json doc = inspectJson(0);
  ASSERT_EQ(doc["models"].size(), 1u);
  EXPECT_EQ(doc["models"][0]["title"], "Postoperative nausea and vomiting");
  EXPECT_EQ(doc["databases"][4]["records"], 6);  // three lists of two items
  EXPECT_EQ(doc["databases"][3]["records"], 0);  // no matrix
}

// Loading ahead on worker threads changes nothing a user sees: the log, the
// trace with its parse results and every database byte are those of a
// sequential run, over a list that mixes loaded, broken, missing, repeated
// and unusable entries.
TEST_F(RoundTrip, LoadingAheadGivesTheSequentialOutput) {
  std::ofstream(root_ / "broken.xml") << "<linLogModel title=\"x\"><description>";
  std::ofstream(root_ / "empty.xml");
  fs::create_directories(root_ / "folder.xml");
  // Files this small are loaded by the walk itself; the padded copies are
  // large enough to be loaded ahead.
  std::vector<std::string> list;
  for (int i = 0; i < 4; ++i) {
    for (const std::string& example : allExamples()) {
      const fs::path padded =
          root_ / ("padded-" + std::to_string(i) + "-" + fs::path(example).filename().string());
      std::ofstream(padded) << readFile(example) << "<!-- " << std::string(20000, 'x') << " -->\n";
      list.push_back(example);
      list.push_back(padded.string());
    }
    list.push_back((root_ / (i % 2 ? "broken.xml" : "absent.xml")).string());
  }
  // Two files that do not fit the bytes held ahead together, then one that
  // does not fit them alone: the walk waits for the one, loads the other itself.
  for (const auto& [name, padding] :
       {std::pair{"half-a.xml", 600000}, {"half-b.xml", 600000}, {"whole.xml", 1500000}}) {
    std::ofstream(root_ / name) << readFile(kExamples / "ponv.xml") << "<!-- "
                                << std::string(padding, 'x') << " -->\n";
    list.push_back((root_ / name).string());
  }
  list.push_back((root_ / "empty.xml").string());
  list.push_back((root_ / "folder.xml").string());
  list.push_back((kExamples / "ponv.xml").string());
  struct Output {
    Result sync;
    std::string trace;
    std::vector<std::string> databases;
  };
  // The host, and so the conduit, inherit the variable.
  auto syncWith = [&](const char* workers) {
    ::setenv("ORVEND_LOAD_WORKERS", workers, 1);
    fs::remove_all(handheld());
    Output o;
    o.sync = syncModels(list);
    ::unsetenv("ORVEND_LOAD_WORKERS");
    o.trace = readFile(home_() / "e2e" / "HotSync-trace.log");
    for (const char* db : {"Th01", "Th02", "Th03", "Th05", "Th06"})
      o.databases.push_back(readFile(handheld() / (std::string("Orvend-") + db + ".pdb")));
    return o;
  };
  Output sequential = syncWith("0");
  // The absent and broken files are logged as errors.
  ASSERT_EQ(sequential.sync.status, 1) << sequential.sync.out << sequential.sync.err;
  EXPECT_NE(sequential.trace.find("Error on line"), std::string::npos) << sequential.trace;
  // One worker leaves the small files to the walk; three take every file.
  for (const char* workers : {"1", "3"}) {
    SCOPED_TRACE(workers);
    Output ahead = syncWith(workers);
    EXPECT_EQ(ahead.sync.status, 1);
    EXPECT_EQ(ahead.sync.out, sequential.sync.out);
    EXPECT_EQ(ahead.sync.err, sequential.sync.err);
    EXPECT_EQ(ahead.trace, sequential.trace);
    EXPECT_EQ(ahead.databases, sequential.databases);
  }
}

}  // namespace
