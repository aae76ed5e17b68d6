// orvend-inspect on small handheld folders written record by record: a clean
// one decodes into its models, and each kind of damage is reported with the
// record that shows it. Then sets synced through the real host: whole ones
// are clean, and sets mixed from two HotSyncs are told.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "inspect/InspectCommand.h"
#include "orvend/Version.h"
#include "pdbstore/HandheldCommit.h"
#include "pdbstore/PdbFile.h"
#include "support/ShellCommand.h"
#include "support/PdbFiles.h"
#include "support/StoreAssertions.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Writes the high byte first, the order the record fields below are built in: 102 becomes the
// bytes 00 66. The low byte of a leading number therefore sits at offset 1, which a damage further
// down overwrites in place.
void appendU16Be(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xff);
}
void appendU8(std::string& out, uint8_t v) { out += static_cast<char>(v); }
// A text ends with a NUL byte and has no length in front, so an empty text still takes one byte
// and the reader can count texts by their terminators.
void appendText(std::string& out, const std::string& text) {
  out += text;
  out += '\0';
}

// Builds a Th01 record: a head of six bytes, then seven texts. In the head, showCI is at offset 4
// and the reserved byte at offset 5; two damages set these offsets directly, so a change to the
// layout must move them too. The betas are one text with semicolons between the coefficients.
std::string modelRecord(uint16_t model, uint16_t pageCount, uint8_t showCI,
                        const std::string& title, const std::string& betas) {
  std::string r;
  appendU16Be(r, model);                 // modelNumber
  appendU16Be(r, pageCount);             // pageCount
  appendU8(r, showCI);                   // showCI
  appendU8(r, 0);                        // reserved
  appendText(r, title);                  // title
  appendText(r, "0.12");                 // mse
  appendText(r, "Risk of a thing");      // description
  appendText(r, betas);                  // betas
  appendText(r, "A. Author");            // author
  appendText(r, "2004-03-18");           // date
  appendText(r, "Thing within a year");  // outcome
  return r;
}

// Serves both Th02 and Th05, whose records share one layout: for a page, number and text are its
// number and title; for a matrix row, the row number and its values joined by semicolons.
std::string numberedText(uint16_t model, uint16_t number, const std::string& text) {
  std::string r;
  appendU16Be(r, model);   // modelNumber
  appendU16Be(r, number);  // number
  appendText(r, text);     // text
  return r;
}

// Builds a Th03 record: six numbers (12 bytes), then four texts. The last byte is the terminator
// of the empty extraText: dropping it cuts the record short, and inserting before it fills
// extraText. The inspector reads kind 0 with input 1 as continuous, and kind 2 with input 2 as a
// categorized pulldown.
std::string variableRecord(uint16_t model, uint16_t variable, uint16_t page, uint16_t kind,
                           uint16_t input, uint16_t listId, const std::string& name) {
  std::string r;
  appendU16Be(r, model);     // modelNumber
  appendU16Be(r, variable);  // variableNumber
  appendU16Be(r, page);      // page
  appendU16Be(r, kind);      // kind
  appendU16Be(r, input);     // inputStyle
  appendU16Be(r, listId);    // valueListId
  appendText(r, name);       // name
  appendText(r, "0");        // defaultValue
  appendText(r, "");         // dummy
  appendText(r, "");         // extraText, always empty
  return r;
}

// Builds a Th06 record. Items of one list share listId and count their index from 0; the code is
// the stored value as text, the label what is shown for it.
std::string valueItem(uint16_t listId, uint16_t index, const std::string& code,
                      const std::string& label) {
  std::string r;
  appendU16Be(r, listId);  // valueListId
  appendU16Be(r, index);   // index
  appendText(r, code);     // code
  appendText(r, label);    // label
  return r;
}

// The five databases of a handheld; indexes 0..4 are Th01, Th02, Th03, Th05,
// Th06.
struct Handheld {
  std::array<pdbstore::PdbDatabase, 5> dbs;
  // Cleared for a database that writeTo is to leave out, so that its file does not exist at all,
  // unlike a database present with no records.
  std::array<bool, 5> present{true, true, true, true, true};

  // Entry i belongs with dbs[i], present[i] and kTypes[i]; the order also has to match the kTh
  // constants below.
  static constexpr const char* kNames[5] = {"Orvend-Th01", "Orvend-Th02", "Orvend-Th03",
                                            "Orvend-Th05", "Orvend-Th06"};
  static constexpr const char* kTypes[5] = {"Th01", "Th02", "Th03", "Th05", "Th06"};

  // Gives each database the name, type and creator the inspector expects, so that a damage to one
  // of these is the one thing wrong with it. The records start empty.
  Handheld() {
    for (size_t i = 0; i < 5; ++i) {
      dbs[i].name = kNames[i];
      dbs[i].type = fourCC(kTypes[i]);
      dbs[i].creator = pdbstore::fourCharCode("Orvd");
    }
  }

  // Packs four characters with the first in the highest byte: "Th01" becomes 0x54683031. The casts
  // to uint8_t keep a char above 0x7f from being sign-extended over the other bytes. It reads c[0]
  // to c[3] without looking for an end, so c needs four characters.
  static uint32_t fourCC(const char* c) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
           uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]));
  }

  std::vector<pdbstore::PdbRecord>& records(size_t db) { return dbs[db].records; }
  // Numbers the unique ids from 1 in the order of adding. The reports count records from 0
  // instead, so the record with id 1 is "record 0".
  void add(size_t db, std::string bytes) {
    pdbstore::PdbRecord r;
    r.uniqueId = static_cast<uint32_t>(dbs[db].records.size() + 1);
    r.bytes = std::move(bytes);
    dbs[db].records.push_back(std::move(r));
  }

  // Has to return void because ASSERT_TRUE leaves the function by a plain return. A failed write
  // therefore ends writeTo and marks the test as failed, but does not by itself stop the caller.
  void writeTo(const fs::path& dir) const {
    fs::create_directories(dir);
    for (size_t i = 0; i < 5; ++i) {
      if (!present[i]) continue;
      ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(
          (dir / pdbstore::databaseFileName(kNames[i])).string(), dbs[i])));
    }
  }
};

// Positions in Handheld::dbs, not the digits in the names: there is no Th04, so kTh05 is 3 and
// kTh06 is 4.
constexpr size_t kTh01 = 0, kTh02 = 1, kTh03 = 2, kTh05 = 3, kTh06 = 4;

// 2004-11-09 12:33:20 UTC, in seconds since 1904-01-01.
constexpr uint32_t kSyncDate = 1100003600u + uint32_t(pdbstore::kPalmEpochOffset);

// One model: two pages, a continuous variable on page 1 ("Größe", in
// Windows-1252) and a pulldown on page 2 with the range labels of 200;240,
// one matrix row.
Handheld cleanHandheld() {
  // The records agree with one another, and each damage breaks one such tie: pageCount 2 with two
  // Th02 records, the variables' pages 1 and 2 with those pages, two coefficients with two matrix
  // rows of two values each, and list 102 with three items indexed 0 to 2.
  Handheld h;
  h.add(kTh01, modelRecord(1, 2, 1, "Heart risk", "-8.2;0.06"));
  h.add(kTh02, numberedText(1, 1, "Person"));
  h.add(kTh02, numberedText(1, 2, "Risk factors"));
  // The literal is split because a hex escape takes as many hex digits as follow: in "\xDFe" the e
  // would become part of the number.
  h.add(kTh03, variableRecord(1, 1, 1, 0, 1, 0,
                              "Gr\xF6\xDF"
                              "e"));
  // 102 is the list key the inspector expects for variable 2 of model 1; a damage below puts 103
  // here and has to be told so.
  h.add(kTh03, variableRecord(1, 2, 2, 2, 2, 102, "Cholesterol"));
  h.add(kTh05, numberedText(1, 1, "0.19;-0.002"));
  h.add(kTh05, numberedText(1, 2, "-0.002;0.0004"));
  // Two cut points give three ranges, and the form of a label depends on its place: "< 200" opens
  // the list, "200 - 240" lies between, "240 <" closes it. The inspector checks these forms, so
  // labels cannot be changed freely.
  h.add(kTh06, valueItem(102, 0, "0", "< 200"));
  h.add(kTh06, valueItem(102, 1, "1", "200 - 240"));
  h.add(kTh06, valueItem(102, 2, "2", "240 <"));
  return h;
}

// Runs the inspector inside the test process through runInspect and keeps what it printed, so a
// test can check the exit code, the report and the error text of one call.
class InspectTest : public ::testing::Test {
 protected:
  // A folder of the running test's own, so tests do not meet each other's files. Names of
  // parameterized tests contain slashes, which would nest folders: "Damage/DamagedHandheld"
  // becomes "Damage_DamagedHandheld".
  fs::path dir() const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    return fs::path(ORVEND_BINARY_DIR) / "inspect-tests" / name;
  }

  // Clears before the test and not after it, so a run starts without old files and the files of a
  // failed test stay for a look. The folder is not created again here; writeTo and the tests do
  // that.
  void SetUp() override { fs::remove_all(dir()); }

  // The arguments come without a program name. Each call replaces out_ and err_, so check them
  // before running the next command.
  int run(std::vector<std::string> args) {
    std::ostringstream out, err;
    int rc = inspect::runInspect(args, out, err);
    out_ = out.str();
    err_ = err.str();
    return rc;
  }

  std::string out_, err_;
};

TEST_F(InspectTest, CleanFolderDecodesIntoItsModels) {
  cleanHandheld().writeTo(dir() / "hh");
  ASSERT_EQ(run({"--json", (dir() / "hh").string()}), inspect::kExitClean) << out_ << err_;
  json doc = json::parse(out_);
  EXPECT_TRUE(doc["clean"]);
  ASSERT_EQ(doc["models"].size(), 1u);
  const json& m = doc["models"][0];
  EXPECT_EQ(m["number"], 1);
  EXPECT_EQ(m["title"], "Heart risk");
  EXPECT_EQ(m["author"], "A. Author");
  EXPECT_EQ(m["outcome"], "Thing within a year");
  EXPECT_EQ(m["mse"], "0.12");
  EXPECT_EQ(m["showCI"], true);
  EXPECT_EQ(m["coefficients"], json::array({"-8.2", "0.06"}));
  // Parsing the expected text compares values and not spelling: blanks and the order of keys make
  // no difference, while the order of the pages does.
  EXPECT_EQ(m["pages"], json::parse(R"([{"number":1,"title":"Person"},
                                         {"number":2,"title":"Risk factors"}])"));
  ASSERT_EQ(m["variables"].size(), 2u);
  const json& size = m["variables"][0];
  EXPECT_EQ(size["name"], "Gr\u00f6\u00dfe");  // Windows-1252 on the handheld, UTF-8 here
  EXPECT_EQ(size["type"], "continuous");
  EXPECT_EQ(size["input"], "continuous");
  EXPECT_EQ(size["values"], json::array());
  const json& chol = m["variables"][1];
  EXPECT_EQ(chol["type"], "categorized");
  EXPECT_EQ(chol["input"], "pulldown");
  EXPECT_EQ(chol["valueListId"], 102);
  // The index comes out as a JSON number but the code as a string, and comparing 0 with "0" would
  // fail.
  EXPECT_EQ(chol["values"], json::parse(R"([{"index":0,"code":"0","label":"< 200"},
                                            {"index":1,"code":"1","label":"200 - 240"},
                                            {"index":2,"code":"2","label":"240 <"}])"));
  EXPECT_EQ(m["matrix"], json::parse(R"([{"number":1,"values":"0.19;-0.002"},{"number":2,"values":"-0.002;0.0004"}])"));

  // The text report shows each variable under its page.
  ASSERT_EQ(run({(dir() / "hh").string()}), inspect::kExitClean);
  // Offsets into the report, compared below to check the order: variable 1 has to stand between
  // the two page headings, and variable 2 after the second.
  const size_t page1 = out_.find("Page 1: Person");
  const size_t size1 = out_.find("Variable 1: Gr\u00f6\u00dfe");
  const size_t page2 = out_.find("Page 2: Risk factors");
  const size_t chol2 = out_.find("Variable 2: Cholesterol");
  EXPECT_TRUE(page1 < size1 && size1 < page2 && page2 < chol2) << out_;
  EXPECT_NE(out_.find("1 = 200 - 240"), std::string::npos) << out_;
  EXPECT_NE(out_.find("No problems found."), std::string::npos);
}

TEST_F(InspectTest, SingleFilesAreInspectedWithoutTheOthers) {
  cleanHandheld().writeTo(dir() / "hh");
  // Th03 is given before Th01, yet its variables must still end up in the model. The exit is clean
  // although Th02 and Th06 are not given: neither pageCount 2 nor list 102 may be reported for
  // want of them.
  ASSERT_EQ(run({"--json", (dir() / "hh" / "Orvend-Th03.pdb").string(),
                 (dir() / "hh" / "Orvend-Th01.pdb").string()}),
            inspect::kExitClean)
      << out_ << err_;
  json doc = json::parse(out_);
  EXPECT_EQ(doc["models"][0]["title"], "Heart risk");
  EXPECT_EQ(doc["models"][0]["variables"][1]["name"], "Cholesterol");
}

// One row of the table below. The name becomes part of a test name, so it has to be unique and
// made of letters, digits and underscores. A lambda converts to the plain function pointer only
// without captures, so apply gets what it needs from the handheld.
struct Damage {
  const char* name;
  void (*apply)(Handheld&);
  const char* place;    // where the problem is reported
  const char* message;  // part of its message
};

// Each row changes a fresh cleanHandheld(), and record numbers in place count from 0. A row may
// cause further problems, as dropping page 2 also takes away the page variable 2 is on; the test
// asks only that the named one is among those reported.
const Damage kDamages[] = {
    {"RecordCutShort", [](Handheld& h) { h.records(kTh03)[1].bytes.pop_back(); },
     "Orvend-Th03 record 1", "does not decode: record too short"},
    {"BytesAfterLastText", [](Handheld& h) { h.records(kTh06)[2].bytes += "x"; },
     "Orvend-Th06 record 2", "does not decode: 1 bytes after the last text"},
    {"DanglingValueListId", [](Handheld& h) { h.add(kTh06, valueItem(305, 0, "0", "no")); },
     "Orvend-Th06 record 3", "list 305, which belongs to no variable"},
    {"ValueListWithoutItems", [](Handheld& h) { h.records(kTh06).clear(); }, "Orvend-Th03 record 1",
     "has value list 102 but Orvend-Th06 holds no item of it"},
    {"ModelNumbersOneThree", [](Handheld& h) { h.add(kTh01, modelRecord(3, 0, 0, "Second", "1")); },
     "Orvend-Th01 record 1", "model number 3 where 2 was expected"},
    {"PageCountMismatch", [](Handheld& h) { h.records(kTh02).pop_back(); }, "Orvend-Th01 record 0",
     "pageCount 2 but Orvend-Th02 holds 1 page of it"},
    {"VariableOnMissingPage",
     [](Handheld& h) { h.records(kTh03)[0].bytes = variableRecord(1, 1, 7, 0, 1, 0, "Age"); },
     "Orvend-Th03 record 0", "is on page 7, which model 1 does not have"},
    {"ValueItemIndexSkips",
     [](Handheld& h) { h.records(kTh06)[1].bytes = valueItem(102, 5, "1", "200 - 240"); },
     "Orvend-Th06 record 1", "has index 5 where 1 was expected"},
    {"PageOfNoModel", [](Handheld& h) { h.add(kTh02, numberedText(2, 1, "Stray")); },
     "Orvend-Th02 record 2", "of model 2, which Orvend-Th01 does not hold"},
    {"ContinuousInputWithAList",
     [](Handheld& h) { h.records(kTh03)[0].bytes = variableRecord(1, 1, 1, 0, 1, 101, "Age"); },
     "Orvend-Th03 record 0", "has continuous input and yet value list 101"},
    {"ValueListKeyOfAnotherVariable",
     [](Handheld& h) {
       // Variable and items move to list 103 together. Were only one side changed, the list would
       // be dangling or without items, and the wrong key would not be the sole thing to see.
       h.records(kTh03)[1].bytes = variableRecord(1, 2, 2, 2, 2, 103, "Cholesterol");
       // Byte 1 is the low byte of the leading list id, so 00 66 (102) becomes 00 67 (103).
       for (auto& r : h.records(kTh06)) r.bytes[1] = 103;
     },
     "Orvend-Th03 record 1", "has value list 103 where a HotSync gives it 102"},
    {"PlainLabelInARangeList",
     [](Handheld& h) { h.records(kTh06)[1].bytes = valueItem(102, 1, "1", "male"); },
     "Orvend-Th06 record 1", "labelled \"male\", not \"200 - ...\""},
    // The indexes still run 0, 1: only the range labels show the lost item.
    {"RangeListLacksItsLastItem", [](Handheld& h) { h.records(kTh06).pop_back(); },
     "Orvend-Th06 record 1", "labelled \"200 - 240\", not \"200 <\""},
    {"ExtraTextFilled",
     [](Handheld& h) {
       std::string& bytes = h.records(kTh03)[1].bytes;
       // Goes in before the final terminator, so the record still decodes and extraText reads "x".
       // Appended after it, the same letter would be a byte after the last text, which is another
       // damage.
       bytes.insert(bytes.size() - 1, "x");
     },
     "Orvend-Th03 record 1", "has the text \"x\" after its dummy text"},
    {"ShowCINeitherZeroNorOne", [](Handheld& h) { h.records(kTh01)[0].bytes[4] = 2; },
     "Orvend-Th01 record 0", "has showCI 2"},
    {"ReservedByteSet", [](Handheld& h) { h.records(kTh01)[0].bytes[5] = 7; },
     "Orvend-Th01 record 0", "has the reserved byte 7"},
    {"LaterDatabaseWrittenEarlier",
     [](Handheld& h) {
       // The five databases first share one date, so the hour taken from Th05 is the only step
       // back in time: 12:33:20 less 3600 seconds is the 11:33:20 of the message. Th03 is named
       // there as the database just before Th05 in the order of writing.
       for (auto& db : h.dbs) db.modificationDate = kSyncDate;
       h.dbs[kTh05].modificationDate = kSyncDate - 3600;
     },
     "Orvend-Th05",
     "last written 2004-11-09 11:33:20 UTC, before Orvend-Th03 (2004-11-09 12:33:20 UTC), "
     "which a HotSync writes first: the databases come from different HotSyncs"},
    {"WrongCreator", [](Handheld& h) { h.dbs[kTh05].creator = Handheld::fourCC("memo"); },
     "Orvend-Th05", "creator is 'memo', expected 'Orvd'"},
    {"WrongType", [](Handheld& h) { h.dbs[kTh02].type = Handheld::fourCC("DATA"); }, "Orvend-Th02",
     "type is 'DATA', expected 'Th02'"},
    {"MissingDatabase", [](Handheld& h) { h.present[kTh05] = false; }, "Orvend-Th05",
     "missing: the folder has no Orvend-Th05.pdb"},
    // What the models hold as their files wrote it: the numbers the handheld
    // computes with, the matrix's size, the choices it shows.
    {"CoefficientWithADecimalComma",
     [](Handheld& h) { h.records(kTh01)[0].bytes = modelRecord(1, 2, 1, "Heart risk", "-8.2;0,06"); },
     "Orvend-Th01 record 0", "coefficient 2 is '0,06', which the handheld does not read as a "
                             "number: write 0.06"},
    {"CoefficientAWord",
     [](Handheld& h) { h.records(kTh01)[0].bytes = modelRecord(1, 2, 1, "Heart risk", "term;0.06"); },
     "Orvend-Th01 record 0", "coefficient 1 is 'term'"},
    {"EmptyCoefficient",
     [](Handheld& h) { h.records(kTh01)[0].bytes = modelRecord(1, 2, 1, "Heart risk", "-8.2;;1"); },
     "Orvend-Th01 record 0", "coefficient 2 is ''"},
    {"MatrixValueWithABlank",
     [](Handheld& h) { h.records(kTh05)[1].bytes = numberedText(1, 2, "-0.002;0.000 4"); },
     "Orvend-Th05 record 1", "value 2 of matrix row 2 is '0.000 4'"},
    {"MatrixRowsForOtherCoefficients",
     [](Handheld& h) { h.records(kTh05).pop_back(); },
     "Orvend-Th05 record 0", "has 1 matrix rows for 2 coefficients"},
    {"MatrixRowTooShort",
     [](Handheld& h) { h.records(kTh05)[1].bytes = numberedText(1, 2, "-0.002"); },
     "Orvend-Th05 record 1", "matrix row 2 has 1 values for 2 coefficients"},
    {"TwoChoicesShownAlike",
     [](Handheld& h) {
       // The two equal labels have item 1 between them, so a comparison of neighbours alone would
       // not find them. The problem is placed at the later of the two, record 2.
       h.records(kTh06)[0].bytes = valueItem(102, 0, "0", "? 200");
       h.records(kTh06)[2].bytes = valueItem(102, 2, "2", "? 200");
     },
     "Orvend-Th06 record 2", "items 0 and 2 of the value list of variable 2 of model 1 are both "
                             "labelled \"? 200\""},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Damage. Without it a parameter would be printed as raw bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// Takes dir() and run() from InspectTest and adds the parameter through WithParamInterface, since
// TestWithParam would bring in a second ::testing::Test base.
class DamagedHandheld : public InspectTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedHandheld, ReportsTheRecordThatShowsIt) {
  Handheld h = cleanHandheld();
  GetParam().apply(h);
  h.writeTo(dir());
  // A record that does not decode still counts as a problem found, not as bad input; kExitBadInput
  // is for files that cannot be read as databases, and for bad usage.
  ASSERT_EQ(run({dir().string()}), inspect::kExitProblems) << out_ << err_;
  // One line of the problem list: "  <place>: ...<message>...".
  const std::string start = std::string("\n  ") + GetParam().place + ": ";
  bool listed = false;
  // Looks at each line with this place, since a record can have several problems and the list of
  // databases has lines that begin the same way. The position at is that of the newline before the
  // line, so the search for the line's end starts one further on.
  for (size_t at = out_.find(start); at != std::string::npos; at = out_.find(start, at + 1))
    listed |=
        out_.substr(at, out_.find('\n', at + 1) - at).find(GetParam().message) != std::string::npos;
  EXPECT_TRUE(listed) << out_;

  // The JSON report names the same place.
  ASSERT_EQ(run({"--json", dir().string()}), inspect::kExitProblems);
  json doc = json::parse(out_);
  EXPECT_FALSE(doc["clean"]);
  bool found = false;
  for (const json& p : doc["problems"]) {
    std::string place = p["database"];
    // The record is null for a problem of a whole database, such as a wrong creator; the place is
    // then the database name alone, as in the text report.
    if (!p["record"].is_null()) place += " record " + std::to_string(p["record"].get<int>());
    found |= place == GetParam().place &&
             p["message"].get<std::string>().find(GetParam().message) != std::string::npos;
  }
  EXPECT_TRUE(found) << doc["problems"].dump(1);
}

// The row's name ends the test name, so a failure shows as .../RecordCutShort instead of a number
// that shifts when rows are added.
INSTANTIATE_TEST_SUITE_P(Damage, DamagedHandheld, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged file in the folder is reported as damaged, never as missing.
TEST_F(InspectTest, DamagedFileInAFolderIsUnreadableNotMissing) {
  cleanHandheld().writeTo(dir());
  // The nine bytes replace the whole file and are far fewer than a PDB header needs. The unnamed
  // stream closes at the end of the statement, so they are on disk before the inspector runs.
  std::ofstream(dir() / "Orvend-Th03.pdb", std::ios::trunc) << "cut short";
  ASSERT_EQ(run({dir().string()}), inspect::kExitBadInput) << out_;
  EXPECT_NE(err_.find("Orvend-Th03.pdb: damaged database file"), std::string::npos) << err_;
  // Two different lines are wanted: this one, ending right after "unreadable", and the next, where
  // a colon and the reason follow.
  EXPECT_NE(out_.find("  Orvend-Th03: unreadable\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("  Orvend-Th03: unreadable: "), std::string::npos) << out_;
  EXPECT_EQ(out_.find("missing"), std::string::npos) << out_;

  ASSERT_EQ(run({"--json", dir().string()}), inspect::kExitBadInput);
  json doc = json::parse(out_);
  // The databases come in the order Th01, Th02, Th03, Th05, Th06, so index 2 is Th03.
  const json& th03 = doc["databases"][2];
  EXPECT_EQ(th03["present"], true);
  EXPECT_NE(th03["error"].get<std::string>().find("damaged"), std::string::npos);
  // Exactly one problem: with Th03 unreadable, the items of list 102 in Th06 must not be reported
  // as belonging to no variable.
  ASSERT_EQ(doc["problems"].size(), 1u) << doc["problems"].dump(1);
  EXPECT_EQ(doc["problems"][0]["database"], "Orvend-Th03");
}

// A HotSync stopped before its commit left a new Th06 staged beside the old
// one: the folder reads as the old set, which is whole, and says so.
TEST_F(InspectTest, AnInterruptedHotSyncShowsTheCurrentSetAndSaysSo) {
  cleanHandheld().writeTo(dir());
  pdbstore::PdbDatabase th06;
  ASSERT_TRUE(
      testsupport::succeeded(pdbstore::readPdbFile((dir() / "Orvend-Th06.pdb").string(), &th06)));
  th06.records.clear();  // read with the old Th03, a mix would lack list 102
  pdbstore::StagedFile staged;
  // The new file is staged and never committed, which is the state to test. A clean exit below
  // shows that the old Th06 was read, and also that an interrupted HotSync is a notice and not a
  // problem.
  ASSERT_TRUE(testsupport::succeeded(pdbstore::stageDatabase(dir().string(), th06, &staged)));

  ASSERT_EQ(run({dir().string()}), inspect::kExitClean) << out_ << err_;
  EXPECT_NE(out_.find("\n  a HotSync was interrupted; the next HotSync finishes it\n"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("No problems found."), std::string::npos) << out_;
  ASSERT_EQ(run({"--json", dir().string()}), inspect::kExitClean);
  EXPECT_EQ(json::parse(out_)["interruptedHotSync"], true);
}

TEST_F(InspectTest, BadUsageAndUnreadableInputExitTwo) {
  cleanHandheld().writeTo(dir() / "hh");
  fs::create_directories(dir());
  std::ofstream(dir() / "junk.pdb") << "not a database";
  // Written as a proper database file, so it can be read and has to be refused for its name. The
  // junk file beside it fails earlier, at reading.
  pdbstore::PdbDatabase other;
  other.name = "MemoDB";
  std::string error;
  ASSERT_TRUE(
      testsupport::succeeded(testsupport::writePdbFileAtomic((dir() / "memo.pdb").string(), other)));
  const std::string th01 = (dir() / "hh" / "Orvend-Th01.pdb").string();

  // The error is a part of the expected text on the error stream; paths in the full message differ
  // from one build folder to the next.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // An unknown option is refused even with a good file beside it, or with a known option after it.
  // The last two rows give inputs that are fine one by one but not together: the same file twice,
  // and a folder with a single file.
  const Case cases[] = {
      {{}, "orvend-inspect: give a handheld folder or .pdb files\n"},
      {{"--colour", th01}, "orvend-inspect: unknown option --colour\n"},
      {{"--bogus"}, "orvend-inspect: unknown option --bogus\n"},
      {{"-x", "--json"}, "orvend-inspect: unknown option -x\n"},
      {{"--", "--json"}, "--json: cannot open"},  // after "--", only inputs
      {{(dir() / "absent").string()}, "absent"},
      {{(dir() / "junk.pdb").string()}, "junk.pdb"},
      {{(dir() / "memo.pdb").string()}, "holds the database \"MemoDB\""},
      {{th01, th01}, "already given"},
      {{(dir() / "hh").string(), th01}, "not both"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), inspect::kExitBadInput) << c.error;
    EXPECT_NE(err_.find(c.error), std::string::npos) << err_;
  }
}

// Help and version, as help2man reads them.
TEST_F(InspectTest, HelpAndVersion) {
  EXPECT_EQ(run({"--version"}), inspect::kExitClean);
  // The whole output must be this one line. ORVEND_VERSION is a string literal that the compiler
  // joins with its neighbours.
  EXPECT_EQ(out_, "orvend-inspect " ORVEND_VERSION "\n");
  EXPECT_EQ(run({"--help"}), inspect::kExitClean);
  EXPECT_NE(out_.find("Usage: orvend-inspect"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Exit status:"), std::string::npos) << out_;
}

// ---- sets synced through the real host ----

std::string quote(const std::string& s) { return testsupport::shellQuote(s); }

const fs::path kExamples = fs::path(ORVEND_SOURCE_DIR) / "examples";

// Registers the conduit in a home of the test's own, then runs HotSyncs of
// model lists into handheld folders; each is bounded in time and must
// succeed.
class SyncedSets : public InspectTest {
 protected:
  // The order matters: folders first, then the ini file the registration is run beside, then the
  // registration, and last the configuration of the conduit it registered. The default action is
  // set here because the later sync commands name none.
  void SetUp() override {
    InspectTest::SetUp();
    fs::create_directories(dir() / "install");
    fs::create_directories(conduitFolder());
    std::ofstream(dir() / "install" / "InstallWin.ini") << "Path=" ORVENDSYNC_LIB "\n";
    ASSERT_NO_FATAL_FAILURE(command(quote(ORVENDREG_BIN), dir() / "install", 1100000000));
    ASSERT_NO_FATAL_FAILURE(command(
        quote(HOTSYNC_BIN) + " configure Orvd --choose desktop-overwrites-handheld --set-default",
        dir(), 1100000000));
  }

  // The "home" and "t" in this path are the HOTSYNC_HOME and HOTSYNC_USER that command() sets;
  // change them together, or the host will not find the XMLFiles.txt written here.
  fs::path conduitFolder() const { return dir() / "home" / "t" / "Orvend"; }

  // Runs line through the shell as it stands, so callers quote the paths in it. A run over 60
  // seconds is ended by timeout with a status other than 0 and fails the assertion. That assertion
  // returns from this function alone, hence the ASSERT_NO_FATAL_FAILURE around the calls.
  void command(const std::string& line, const fs::path& in, uint32_t epoch) {
    testsupport::CommandResult r = testsupport::runCommand(
        "cd " + quote(in.string()) + " && HOTSYNC_HOME=" + quote((dir() / "home").string()) +
            " HOTSYNC_USER=t SOURCE_DATE_EPOCH=" + std::to_string(epoch) + " timeout 60 " + line,
        (dir() / "stderr.txt").string());
    ASSERT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
  }

  // One HotSync of files into handheld, the clock at epoch (seconds since
  // 1970): each database is stamped with it at its close.
  void sync(const std::vector<std::string>& files, const fs::path& handheld, uint32_t epoch) {
    // Opening the file empties it, so the list holds the models of this sync and none from the one
    // before.
    std::ofstream list(conduitFolder() / "XMLFiles.txt");
    // An absolute f replaces kExamples in this join, so tests can mix names of examples with full
    // paths to files of their own.
    for (const std::string& f : files) list << (kExamples / f).string() << "\n";
    // Closed by hand because the host reads the list while this stream is still in scope; without
    // it the lines could still be in the buffer.
    list.close();
    ASSERT_NO_FATAL_FAILURE(
        command(quote(HOTSYNC_BIN) + " sync --handheld " + quote(handheld.string()), dir(), epoch));
  }

  // The problem messages of folder, each prefixed by its place as the text
  // report gives it ("Orvend-Th03 record 1: ...").
  std::vector<std::string> problems(const fs::path& folder, int expectedExit) {
    EXPECT_EQ(run({"--json", folder.string()}), expectedExit) << out_ << err_;
    const json doc = json::parse(out_);
    std::vector<std::string> list;
    for (const json& p : doc["problems"]) {
      std::string place = p["database"];
      if (!p["record"].is_null()) place += " record " + std::to_string(p["record"].get<int>());
      list.push_back(place + ": " + p["message"].get<std::string>());
    }
    return list;
  }
};

bool anyHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Puts the messages on lines of their own for the text of a failed check.
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// A HotSync of ponv alone, then, an hour later, one of the three examples
// (3 models, 5 pages). A sync that stopped part way once left what these
// sets copy together; each must be told, and each whole set stays clean.
TEST_F(SyncedSets, SetsMixedFromTwoHotSyncsAreReported) {
  const fs::path early = dir() / "early", late = dir() / "late";
  // The two syncs are 3600 seconds apart, so a database from early beside one from late shows in
  // the dates. Within one sync the five share a date, and the clean results below show that equal
  // dates are no problem.
  ASSERT_NO_FATAL_FAILURE(sync({"ponv.xml"}, early, 1100000000));
  ASSERT_NO_FATAL_FAILURE(
      sync({"cardiac-risk.xml", "ponv.xml", "schlafapnoe.xml"}, late, 1100003600));
  EXPECT_EQ(problems(early, inspect::kExitClean), std::vector<std::string>{});
  EXPECT_EQ(problems(late, inspect::kExitClean), std::vector<std::string>{});

  const std::string mixed = "the databases come from different HotSyncs";
  struct Case {
    const char* name;
    // Holds the digits of the database names: "123" takes Th01, Th02 and Th03 from late, and Th05
    // and Th06 from early.
    const char* fromLate;           // the databases taken from the later sync
    // An index counted from 0 in the later Th06; SIZE_MAX means that nothing is dropped.
    size_t dropTh06 = SIZE_MAX;     // a record of the later Th06 lost
    std::vector<std::string> told;  // parts of problems that must be reported
  };
  // In the last row, record 6 is item 2 of list 104. Without it, item 1 at record 5 closes the
  // list, where the label should have the form "200 <" and not "200 - 240". The indexes 0 and 1
  // still run on, so nothing else gives the loss away.
  const Case cases[] = {
      // Nothing of Th03 .. Th06 refers to what Th01 and Th02 lack: only the
      // order of the writes shows the mix.
      {"new Th01 and Th02 beside the old rest", "12", SIZE_MAX, {"Orvend-Th03: last written"}},
      // Cardiac's "Sex" (list 102) would show ponv's "0 = no, 1 = yes".
      {"new Th01 to Th03 beside old Th05 and Th06",
       "123",
       SIZE_MAX,
       {"Orvend-Th05: last written", "list 101, which belongs to no variable",
        "variable 4 of model 1 has value list 104 but Orvend-Th06 holds no item of it"}},
      {"the first item of Sex's list lost", "12356", 0, {"has index 1 where 0 was expected"}},
      {"the last range of cholesterol lost",
       "12356",
       6,
       {"Orvend-Th06 record 5: variable 4 of model 1 is categorized, yet item 1 of its value "
        "list 104 is labelled \"200 - 240\", not \"200 <\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One folder serves the cases in turn and is emptied for each, so no file of the previous mix
    // remains.
    const fs::path set = dir() / "mixed";
    fs::remove_all(set);
    fs::create_directories(set);
    for (const char* db : {"1", "2", "3", "5", "6"}) {
      const std::string file = std::string("Orvend-Th0") + db + ".pdb";
      const bool isLate = std::string(c.fromLate).find(db) != std::string::npos;
      fs::copy_file((isLate ? late : early) / file, set / file);
    }
    if (c.dropTh06 != SIZE_MAX) {
      pdbstore::PdbDatabase th06;
      const std::string path = (set / "Orvend-Th06.pdb").string();
      ASSERT_TRUE(testsupport::succeeded(pdbstore::readPdbFile(path, &th06)));
      // The records behind the erased one move up by one, so the numbers in the expected messages
      // are those after the loss.
      th06.records.erase(th06.records.begin() + static_cast<ptrdiff_t>(c.dropTh06));
      ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(path, th06)));
    }
    const std::vector<std::string> found = problems(set, inspect::kExitProblems);
    for (const std::string& part : c.told)
      EXPECT_TRUE(anyHas(found, part)) << part << "\n" << joined(found);
    // A mix of whole databases is named as one; a lost record is no mix.
    EXPECT_EQ(anyHas(found, mixed), std::string(c.fromLate) != "12356") << joined(found);
  }

  // A later HotSync rewrites and stamps all five, also those whose records
  // stay the same: here all but Th01's.
  std::ofstream(dir() / "titled.xml") << "<linLogModel title=\"Only a title\"/>\n";
  // Two hours after the first sync, into the same folder. Were a database with unchanged records
  // left with its old date, it would be older than the new Th01 and be reported as a mix.
  ASSERT_NO_FATAL_FAILURE(sync({"ponv.xml", (dir() / "titled.xml").string()}, early, 1100007200));
  EXPECT_EQ(problems(early, inspect::kExitClean), std::vector<std::string>{});
}

// A well-formed file without a model reaches the handheld as an empty model,
// which is told; a model with no more than a title, or no more than a
// variable, is not empty.
TEST_F(SyncedSets, AModelFileWithoutAModelIsReported) {
  fs::create_directories(dir() / "files");
  std::ofstream(dir() / "files" / "bare.xml") << "<linLogModel/>\n";
  std::ofstream(dir() / "files" / "page.html") << "<html><body><p>Risk</p></body></html>\n";
  std::ofstream(dir() / "files" / "titled.xml") << "<linLogModel title=\"Only a title\"/>\n";
  std::ofstream(dir() / "files" / "variable.xml")
      << "<linLogModel><variables><var><name>Age</name><type>continuous</type>"
         "<input>continuous</input><page>1</page></var></variables></linLogModel>\n";
  const fs::path handheld = dir() / "hh";
  ASSERT_NO_FATAL_FAILURE(
      sync({(dir() / "files" / "bare.xml").string(), (dir() / "files" / "page.html").string(),
            (dir() / "files" / "titled.xml").string(), (dir() / "files" / "variable.xml").string(),
            "ponv.xml"},
           handheld, 1100000000));
  const std::string empty =
      " is empty: no title, no variables, no pages and no coefficients (its model file holds "
      "no model description; mend it or take it out of XMLFiles.txt)";
  // The whole list is compared, in the order of the report, so it also shows that models 3 and 5
  // bring no problem. Model 4 is not called empty; its one problem is that the variable names page
  // 1 while its file describes no pages.
  EXPECT_EQ(problems(handheld, inspect::kExitProblems),
            (std::vector<std::string>{
                "Orvend-Th03 record 0: variable 1 of model 4 is on page 1, which model 4 does not "
                "have",
                "Orvend-Th01 record 0: model 1" + empty, "Orvend-Th01 record 1: model 2" + empty}));
}

}  // namespace
