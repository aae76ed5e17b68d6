// orvend-inspect on small handheld folders written record by record: a clean
// one decodes into its models, and each kind of damage is reported with the
// record that shows it.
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
#include "pdbstore/PdbFile.h"
#include "support/StoreAssertions.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// High byte first, so list number 305 (0x0131) becomes the bytes 01 31. Shifting the value rather
// than copying its memory keeps the result the same on a little-endian host.
void appendU16Be(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xff);
}
void appendU8(std::string& out, uint8_t v) { out += static_cast<char>(v); }
// A text is ended by a zero byte and carries no length, so it must not contain one itself. An
// empty text still takes up one byte.
void appendText(std::string& out, const std::string& text) {
  out += text;
  out += '\0';
}

// Three arguments give the six fixed bytes at the front, with a zero filled in for the reserved
// one, and seven texts follow. The fields carry no tags, so the order of these appends is the
// format: swapping two texts would still decode, but under the wrong names. The betas are a single
// text with its entries separated by semicolons.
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

// One layout serves two databases: in Orvend-Th02 the number is a page and the text its title, in
// Orvend-Th05 the number is a matrix row and the text its values.
std::string numberedText(uint16_t model, uint16_t number, const std::string& text) {
  std::string r;
  appendU16Be(r, model);   // modelNumber
  appendU16Be(r, number);  // number
  appendText(r, text);     // text
  return r;
}

// Six 16-bit fields, twelve bytes, come before the texts. Kind 0 with input 1 is reported as
// continuous, kind 2 with input 2 as a categorized pulldown. A listId of 0 is used for a variable
// that has no value list.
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

// Items are tied to a variable by listId alone; no model number is stored. The index counts from 0
// within one list, in record order.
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
  // Clearing an entry keeps the database in memory but makes writeTo skip its file, which is how a
  // missing database is staged.
  std::array<bool, 5> present{true, true, true, true, true};

  // Both tables run parallel to dbs and present, so one index picks the name, the type and the
  // records of the same database.
  static constexpr const char* kNames[5] = {"Orvend-Th01", "Orvend-Th02", "Orvend-Th03",
                                            "Orvend-Th05", "Orvend-Th06"};
  static constexpr const char* kTypes[5] = {"Th01", "Th02", "Th03", "Th05", "Th06"};

  Handheld() {
    for (size_t i = 0; i < 5; ++i) {
      dbs[i].name = kNames[i];
      dbs[i].type = fourCC(kTypes[i]);
      dbs[i].creator = pdbstore::fourCharCode("Orvd");
    }
  }

  // The first character lands in the top byte: "Th01" gives 0x54683031. Going through uint8_t
  // keeps a character above 0x7f from being sign-extended over the other bytes. The string must
  // have at least four characters.
  static uint32_t fourCC(const char* c) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
           uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]));
  }

  std::vector<pdbstore::PdbRecord>& records(size_t db) { return dbs[db].records; }
  // Unique ids count from 1, while the reports number records by position from 0, so the record
  // with id 1 is reported as record 0.
  void add(size_t db, std::string bytes) {
    pdbstore::PdbRecord r;
    r.uniqueId = static_cast<uint32_t>(dbs[db].records.size() + 1);
    r.bytes = std::move(bytes);
    dbs[db].records.push_back(std::move(r));
  }

  // A failed ASSERT_TRUE returns from this function alone. The calling test is marked as failed
  // but carries on with whatever files were written before.
  void writeTo(const fs::path& dir) const {
    fs::create_directories(dir);
    for (size_t i = 0; i < 5; ++i) {
      if (!present[i]) continue;
      ASSERT_TRUE(testsupport::succeeded(pdbstore::writePdbFileAtomic(
          (dir / pdbstore::databaseFileName(kNames[i])).string(), dbs[i])));
    }
  }
};

constexpr size_t kTh01 = 0, kTh02 = 1, kTh03 = 2, kTh05 = 3, kTh06 = 4;

// One model: two pages, a continuous variable on page 1 ("Größe", in
// Windows-1252) and a pulldown on page 2 with the range labels of 200;240,
// one matrix row.
Handheld cleanHandheld() {
  Handheld h;
  // The page count of 2 has to agree with the two Orvend-Th02 records added below; the
  // PageCountMismatch case breaks just this.
  h.add(kTh01, modelRecord(1, 2, 1, "Heart risk", "-8.2;0.06;0.3;0.6"));
  h.add(kTh02, numberedText(1, 1, "Person"));
  h.add(kTh02, numberedText(1, 2, "Risk factors"));
  // The literal is split because a hex escape swallows every hex digit that follows it, and "e" is
  // one: "\xDFe" would be read as a single escape. F6 and DF are the Windows-1252 bytes of ö and
  // ß.
  h.add(kTh03, variableRecord(1, 1, 1, 0, 1, 0,
                              "Gr\xF6\xDF"
                              "e"));
  // List 102 is what connects this variable to the three Orvend-Th06 items below, whose indexes
  // have to run 0, 1, 2 without a gap.
  h.add(kTh03, variableRecord(1, 2, 2, 2, 2, 102, "Cholesterol"));
  h.add(kTh05, numberedText(1, 1, "0.19;-0.002"));
  h.add(kTh06, valueItem(102, 0, "0", "< 200"));
  h.add(kTh06, valueItem(102, 1, "1", "200 - 240"));
  h.add(kTh06, valueItem(102, 2, "2", "240 <"));
  return h;
}

class InspectTest : public ::testing::Test {
 protected:
  // Gives each test a folder of its own, so tests can run side by side. Names of parameterized
  // tests contain slashes, which would otherwise create nested folders. It needs a running test,
  // since current_test_info() is null outside one.
  fs::path dir() const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    return fs::path(ORVEND_BINARY_DIR) / "inspect-tests" / name;
  }

  // Clears what an earlier run left behind. Nothing is removed afterwards, so the files of a
  // failed test can still be looked at. The folder itself is created later, by the test or by
  // writeTo.
  void SetUp() override { fs::remove_all(dir()); }

  // Runs the command in-process; args holds no program name. Each run overwrites out_ and err_, so
  // they must be checked before the next call.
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
  // Coefficients and mse are compared as strings: the report passes on the text of the record, so
  // no digits are lost to a conversion into floating point.
  EXPECT_EQ(m["coefficients"], json::array({"-8.2", "0.06", "0.3", "0.6"}));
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
  EXPECT_EQ(chol["values"], json::parse(R"([{"index":0,"code":"0","label":"< 200"},
                                            {"index":1,"code":"1","label":"200 - 240"},
                                            {"index":2,"code":"2","label":"240 <"}])"));
  EXPECT_EQ(m["matrix"], json::parse(R"([{"number":1,"values":"0.19;-0.002"}])"));

  // The text report shows each variable under its page.
  ASSERT_EQ(run({(dir() / "hh").string()}), inspect::kExitClean);
  // Comparing offsets checks the grouping as well as the presence of the lines: if the first
  // variable were printed under page 2, size1 would be greater than page2 and the chain would
  // fail.
  const size_t page1 = out_.find("Page 1: Person");
  const size_t size1 = out_.find("Variable 1: Gr\u00f6\u00dfe");
  const size_t page2 = out_.find("Page 2: Risk factors");
  const size_t chol2 = out_.find("Variable 2: Cholesterol");
  EXPECT_TRUE(page1 < size1 && size1 < page2 && page2 < chol2) << out_;
  EXPECT_NE(out_.find("1 = 200 - 240"), std::string::npos) << out_;
  EXPECT_NE(out_.find("No problems found."), std::string::npos);
}

// The files are given out of database order, and three databases are left out. That must still be
// clean: a database that was not asked for is not missing, and list 102 of the second variable is
// no problem although Orvend-Th06 was not given.
TEST_F(InspectTest, SingleFilesAreInspectedWithoutTheOthers) {
  cleanHandheld().writeTo(dir() / "hh");
  ASSERT_EQ(run({"--json", (dir() / "hh" / "Orvend-Th03.pdb").string(),
                 (dir() / "hh" / "Orvend-Th01.pdb").string()}),
            inspect::kExitClean)
      << out_ << err_;
  json doc = json::parse(out_);
  EXPECT_EQ(doc["models"][0]["title"], "Heart risk");
  EXPECT_EQ(doc["models"][0]["variables"][1]["name"], "Cholesterol");
}

struct Damage {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and must work on
  // the handheld they are given.
  void (*apply)(Handheld&);
  const char* place;    // where the problem is reported
  const char* message;  // part of its message
};

// Places count records from 0: the clean handheld has three value items, so the stray item of list
// 305 becomes record 3. A problem can show in another database than the one changed: emptying
// Orvend-Th06 is reported at the variable that refers to list 102. RecordCutShort drops the zero
// byte that ends the last text. Damage to a whole database has a place without a record number.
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
    {"WrongCreator", [](Handheld& h) { h.dbs[kTh05].creator = Handheld::fourCC("memo"); },
     "Orvend-Th05", "creator is 'memo', expected 'Orvd'"},
    {"WrongType", [](Handheld& h) { h.dbs[kTh02].type = Handheld::fourCC("DATA"); }, "Orvend-Th02",
     "type is 'DATA', expected 'Th02'"},
    {"MissingDatabase", [](Handheld& h) { h.present[kTh05] = false; }, "Orvend-Th05",
     "missing: the folder has no Orvend-Th05.pdb"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Damage. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedHandheld : public InspectTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedHandheld, ReportsTheRecordThatShowsIt) {
  Handheld h = cleanHandheld();
  GetParam().apply(h);
  h.writeTo(dir());
  ASSERT_EQ(run({dir().string()}), inspect::kExitProblems) << out_ << err_;
  // One line of the problem list: "  <place>: ...<message>...".
  const std::string start = std::string("\n  ") + GetParam().place + ": ";
  bool listed = false;
  // The match begins at the line feed before the problem line, so the search for the line's end
  // starts one character later. The colon that ends start keeps "record 1" from matching "record
  // 12". Several problems may share a place, hence the loop over further matches. On a last line
  // without a line feed, substr simply stops at the end of the text.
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
    // Rebuilds the place as the text report words it. A null record stands for a problem of the
    // database as a whole, which gives just "Orvend-Th05".
    std::string place = p["database"];
    if (!p["record"].is_null()) place += " record " + std::to_string(p["record"].get<int>());
    found |= place == GetParam().place &&
             p["message"].get<std::string>().find(GetParam().message) != std::string::npos;
  }
  EXPECT_TRUE(found) << doc["problems"].dump(1);
}

// The names become part of the test names, so entries of kDamages need unique names made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Damage, DamagedHandheld, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged file in the folder is reported as damaged, never as missing.
TEST_F(InspectTest, DamagedFileInAFolderIsUnreadableNotMissing) {
  cleanHandheld().writeTo(dir());
  // The temporary stream is closed at the end of this statement, so the nine bytes are on disk
  // before the command runs.
  std::ofstream(dir() / "Orvend-Th03.pdb", std::ios::trunc) << "cut short";
  ASSERT_EQ(run({dir().string()}), inspect::kExitBadInput) << out_;
  EXPECT_NE(err_.find("Orvend-Th03.pdb: damaged database file"), std::string::npos) << err_;
  // Two different lines are wanted: the state of the database, ending right after "unreadable",
  // and the problem entry, where a colon and the reason follow.
  EXPECT_NE(out_.find("  Orvend-Th03: unreadable\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("  Orvend-Th03: unreadable: "), std::string::npos) << out_;
  EXPECT_EQ(out_.find("missing"), std::string::npos) << out_;

  ASSERT_EQ(run({"--json", dir().string()}), inspect::kExitBadInput);
  json doc = json::parse(out_);
  const json& th03 = doc["databases"][2];
  EXPECT_EQ(th03["present"], true);
  EXPECT_NE(th03["error"].get<std::string>().find("damaged"), std::string::npos);
  // Exactly one problem: the value items of list 102 must not be reported as belonging to no
  // variable when the variables could not be read.
  ASSERT_EQ(doc["problems"].size(), 1u) << doc["problems"].dump(1);
  EXPECT_EQ(doc["problems"][0]["database"], "Orvend-Th03");
}

TEST_F(InspectTest, BadUsageAndUnreadableInputExitTwo) {
  cleanHandheld().writeTo(dir() / "hh");
  fs::create_directories(dir());
  std::ofstream(dir() / "junk.pdb") << "not a database";
  // Written by the same function as the real databases, so it is a well-formed file and can be
  // refused for its name, unlike junk.pdb, which is no database at all.
  pdbstore::PdbDatabase other;
  other.name = "MemoDB";
  std::string error;
  ASSERT_TRUE(
      testsupport::succeeded(pdbstore::writePdbFileAtomic((dir() / "memo.pdb").string(), other)));
  const std::string th01 = (dir() / "hh" / "Orvend-Th01.pdb").string();

  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Each text is a fragment expected on the error stream. The last two cases use good inputs that
  // are refused in combination: the same file twice, and a folder together with a single file.
  const Case cases[] = {
      {{}, "inputs is required"},
      {{"--colour", th01}, "--colour"},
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
  // The whole output is compared, so an extra line would fail. ORVEND_VERSION must be a string
  // literal for the pieces to join.
  EXPECT_EQ(out_, "orvend-inspect " ORVEND_VERSION "\n");
  EXPECT_EQ(run({"--help"}), inspect::kExitClean);
  EXPECT_NE(out_.find("Usage: orvend-inspect"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Exit status:"), std::string::npos) << out_;
}

}  // namespace
