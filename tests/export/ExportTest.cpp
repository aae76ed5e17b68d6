// orvend-export against the real conduit: a handheld synced from model
// descriptions (or written record by record) is exported, the export is
// synced into an empty handheld through the real host, and the five
// databases must come back record for record. Damaged handhelds and what no
// model description can carry are reported by database and record.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "export/ExportCommand.h"
#include "handheld/HandheldDatabases.h"
#include "handheld/RecordLayout.h"
#include "pdbstore/HandheldCommit.h"
#include "pdbstore/PdbFile.h"
#include "support/ShellCommand.h"
#include "support/PdbFiles.h"
#include "support/StoreAssertions.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orvend::ModelRecord;
using orvend::NumberedText;
using orvend::ValueItem;
using orvend::VariableRecord;

const fs::path kSource = ORVEND_SOURCE_DIR;

using testsupport::readFile;
using Result = testsupport::CommandResult;

std::string quote(const std::string& s) { return testsupport::shellQuote(s); }

// ---- handhelds written record by record, through the conduit's layouts ----

uint16_t bigEndian(uint16_t v) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  uint16_t word;
  std::memcpy(&word, bytes, 2);
  return word;
}

template <class Record, size_t N>
std::string pack(const std::array<orvend::Field<Record>, N>& fields, const Record& r) {
  std::vector<uint8_t> buffer(70000);
  const int32_t n =
      orvend::packFields(fields, r, buffer.data(), static_cast<uint32_t>(buffer.size()), bigEndian);
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
}

struct Handheld {
  std::vector<ModelRecord> models;
  std::vector<NumberedText> pages;
  std::vector<VariableRecord> variables;
  std::vector<NumberedText> rows;
  std::vector<ValueItem> items;

  // The records of each database, in database order.
  std::array<std::vector<std::string>, 5> records() const {
    std::array<std::vector<std::string>, 5> r;
    for (const auto& m : models) r[0].push_back(pack(orvend::kModelRecordFields, m));
    for (const auto& p : pages) r[1].push_back(pack(orvend::kNumberedTextFields, p));
    for (const auto& v : variables) r[2].push_back(pack(orvend::kVariableRecordFields, v));
    for (const auto& w : rows) r[3].push_back(pack(orvend::kNumberedTextFields, w));
    for (const auto& i : items) r[4].push_back(pack(orvend::kValueItemFields, i));
    return r;
  }
};

void writeDatabase(const fs::path& dir, size_t index, const std::vector<std::string>& records) {
  const orvend::HandheldDatabase& database = orvend::kHandheldDatabases[index];
  pdbstore::PdbDatabase db;
  db.name = database.name;
  db.type = database.type;
  db.creator = orvend::kOrvendCreator;
  for (size_t i = 0; i < records.size(); ++i)
    db.records.push_back({0, static_cast<uint32_t>(i + 1), records[i]});
  fs::create_directories(dir);
  ASSERT_TRUE(testsupport::succeeded(
      testsupport::writePdbFileAtomic(dir / pdbstore::databaseFileName(database.name), db)));
}

void writeHandheld(const fs::path& dir, const std::array<std::vector<std::string>, 5>& records) {
  for (size_t i = 0; i < records.size(); ++i) writeDatabase(dir, i, records[i]);
}

std::array<std::vector<std::string>, 5> readHandheld(const fs::path& dir) {
  std::array<std::vector<std::string>, 5> out;
  for (size_t i = 0; i < out.size(); ++i) {
    pdbstore::PdbDatabase db;
    const fs::path file = dir / pdbstore::databaseFileName(orvend::kHandheldDatabases[i].name);
    if (const pdbstore::Result read = pdbstore::readPdbFile(file, &db); !read.ok()) {
      ADD_FAILURE() << read.message();
      continue;
    }
    for (const pdbstore::PdbRecord& r : db.records) out[i].push_back(r.bytes);
  }
  return out;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

void expectSameRecords(const std::array<std::vector<std::string>, 5>& expected,
                       const std::array<std::vector<std::string>, 5>& actual) {
  for (size_t d = 0; d < expected.size(); ++d) {
    const char* name = orvend::kHandheldDatabases[d].name;
    EXPECT_EQ(actual[d].size(), expected[d].size()) << name;
    for (size_t r = 0; r < std::min(actual[d].size(), expected[d].size()); ++r)
      EXPECT_EQ(actual[d][r], expected[d][r])
          << name << " record " << r << "\n  expected " << hex(expected[d][r]) << "\n  actual   "
          << hex(actual[d][r]);
  }
}

// ---- the real host and conduit ----

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(ORVEND_BINARY_DIR) / "export-tests" / info->name();
    fs::remove_all(root_);
    fs::create_directories(root_ / "install");
    fs::create_directories(conduitFolder());
  }

  fs::path home() const { return root_ / "home"; }
  fs::path conduitFolder() const { return home() / "t" / "Orvend"; }

  Result run(const std::string& command, const fs::path& dir) {
    return testsupport::runCommand("cd " + quote(dir.string()) +
                                       " && HOTSYNC_HOME=" + quote(home().string()) +
                                       " HOTSYNC_USER=t SOURCE_DATE_EPOCH=1100000000 " + command,
                                   (root_ / "stderr.txt").string());
  }

  // Registers the conduit and chooses "Desktop overwrites handheld", once.
  void registerConduit() {
    if (registered_) return;
    std::ofstream(root_ / "install" / "InstallWin.ini") << "Path=" ORVENDSYNC_LIB "\n";
    Result reg = run(quote(ORVENDREG_BIN), root_ / "install");
    ASSERT_EQ(reg.status, 0) << reg.out << reg.err;
    Result configure = run(quote(HOTSYNC_BIN) + " configure Orvd --choose desktop-overwrites-handheld --set-default", root_);
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    registered_ = true;
  }

  // One HotSync of the model list (the bytes of XMLFiles.txt) into handheld,
  // run from dir; the sync must succeed.
  void sync(const std::string& list, const fs::path& handheld, const fs::path& dir) {
    registerConduit();
    std::ofstream(conduitFolder() / "XMLFiles.txt", std::ios::binary) << list;
    Result r = run(quote(HOTSYNC_BIN) + " sync --handheld " + quote(handheld.string()), dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.out.find("[error]"), std::string::npos) << r.out;
  }

  // orvend-export in process; its report as JSON.
  json exportJson(const std::vector<std::string>& inputs, const fs::path& outdir, int expected) {
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.push_back(outdir.string());
    std::ostringstream out, err;
    const int status = modelexport::runExport(args, out, err);
    EXPECT_EQ(status, expected) << out.str() << err.str();
    json doc = json::parse(out.str(), nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << out.str() << err.str();
    return doc;
  }

  // Exports handheld, syncs the export into a fresh handheld and returns
  // that handheld's records.
  std::array<std::vector<std::string>, 5> exportAndResync(const fs::path& handheld,
                                                          int expectedStatus = 0) {
    json report = exportJson({handheld.string()}, root_ / "export", expectedStatus);
    if (expectedStatus == 0) {
      EXPECT_EQ(report["problems"], json::array()) << report.dump(1);
    }
    sync(readFile(root_ / "export" / "XMLFiles.txt"), root_ / "again", root_);
    return readHandheld(root_ / "again");
  }

  fs::path root_;
  bool registered_ = false;
};

// ---- the round trip over the project's own model descriptions ----

TEST_F(ExportTest, ExamplesAndReaderFixtureComeBackRecordForRecord) {
  std::string list;
  for (const char* name : {"cardiac-risk.xml", "ponv.xml", "schlafapnoe.xml"})
    list += (kSource / "examples" / name).string() + "\n";
  list += (kSource / "tests/reader/fixtures/small-model.xml").string() + "\n";
  sync(list, root_ / "first", root_);
  const auto first = readHandheld(root_ / "first");
  ASSERT_EQ(first[0].size(), 4u);
  expectSameRecords(first, exportAndResync(root_ / "first"));

  // The files are what a person reads: one model, indented, in UTF-8.
  const std::string xml = readFile(root_ / "export" / "model-003.xml");
  EXPECT_NE(xml.find("<linLogModel title=\"Obstruktive Schlafapnoe (AHI ab 15/h)\">\n"
                     "  <description>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("    <page number=\"1\">K\xC3\xB6rperma\xC3\x9F"
                     "e</page>\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("      <values>37;41</values>\n      <encoding>0;1;2</encoding>\n"),
            std::string::npos)
      << xml;
}

TEST_F(ExportTest, BenchmarkSmallSetComesBackRecordForRecord) {
  const fs::path set = root_ / "small";
  Result gen =
      run(quote(PYTHON3_BIN) + " " + quote((kSource / "bench" / "gen_models.py").string()) +
              " small " + quote(set.string()),
          root_);
  ASSERT_EQ(gen.status, 0) << gen.err;
  // The set's list names its files relative to the set's folder.
  sync(readFile(set / "XMLFiles.txt"), root_ / "first", set);
  const auto first = readHandheld(root_ / "first");
  ASSERT_EQ(first[0].size(), 2000u);
  expectSameRecords(first, exportAndResync(root_ / "first"));
}

// Model descriptions the reader takes in its own ways: last attributes,
// later elements winning, elements it never visits, texts from a first
// child that is an element, page numbers from leading digits, codes without
// value fields, the five undefined bytes of Windows-1252 read as the C1
// controls of ISO-8859-1, entities, CDATA and comments; also the fuzz corpus.
TEST_F(ExportTest, OddModelDescriptionsComeBackRecordForRecord) {
  const std::vector<std::string> documents = {
      R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<linLogModel a="first" title="  Gr&#246;&#223;e &amp; &lt;Risiko&gt;  ">
  <description>Line one
Line two	tabbed&#13;</description><description>later wins</description>
  <author><![CDATA[<b>CDATA & co]]></author><date>   </date><outcome/>
  <Description>mixed case</Description><!-- a comment -->
  <pages><page n="2">Zwei</page><page n="12abc">twelve</page><page n="-1">neg</page>
    <page n="x"><b>nested</b></page></pages>
  <page n="9">outside pages</page>
  <variables>
    <var><name>A</name><name>B</name><type>categorized</type><input>pulldown</input>
      <values>10;20;30;40</values><encoding>1;2;3</encoding><default>2</default><page>3x</page></var>
    <var><wrap><name>W</name></wrap><type>Categorical</type><input>pulldown</input>
      <values>only</values><encoding>0;1;2</encoding></var>
    <var><name>C</name><input>continuous</input><values>a;b</values><encoding>0;1</encoding></var>
    <var><name>D</name><type>categorized</type><input>checkbuttons</input><values>5</values>
      <encoding>x</encoding></var>
    <var><name>E</name><type>categorized</type><input>groupedbuttons</input>
      <values>1 - 2;&lt; 3 &lt;</values><encoding>a;b;c</encoding></var>
    <var><name>F</name><input>pulldown</input></var>
    <var><name>G</name><type>categorical</type><input>pulldown</input><values> a ; b </values>
      <encoding>;;</encoding><dummy xml:space="preserve">  </dummy></var>
  </variables>
  <betas><beta>1</beta><beta/><beta>3</beta></betas><beta>stray</beta>
  <betas><beta></beta><beta>2</beta><beta>3</beta></betas>
  <displayCI>Yes </displayCI>
  <matrix><row n="1">1 2 3</row><row n="70000">big</row></matrix><MSE>0.5</MSE>
</linLogModel>)",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<linLogModel title=\"\x80\x81\x8D\x8F"
      "\x90\x9D\x9F\xFF\"><description>\x81 x \x9D</description><displayCI>Yes</displayCI>"
      "</linLogModel>",
      R"(<linLogModel title="empty lists"><pages/><betas/><matrix/><variables/></linLogModel>)",
      R"(<linLogModel title="pages counted, one kept"><x><pages><page n="1">kept</page>
         <page n="2"><pages><page/></pages></page></pages></x>
         <description><page n="3">never read</page></description></linLogModel>)",
      "<linLogModel/>",
      R"(<linLogModel><betas><beta>1;2</beta><beta>;</beta></betas><description>&#x9;</description>
         <author xml:space="preserve"> </author></linLogModel>)",
  };
  std::string list;
  for (size_t i = 0; i < documents.size(); ++i) {
    const fs::path file = root_ / ("odd-" + std::to_string(i) + ".xml");
    std::ofstream(file, std::ios::binary) << documents[i];
    list += file.string() + "\n";
  }
  size_t corpusModels = 0;  // each model of the corpus loads
  for (const fs::directory_entry& e :
       fs::directory_iterator(kSource / "tests/fuzz/corpus/fuzz_model_file"))
    if (e.path().extension() == ".xml") {
      list += e.path().string() + "\n";
      ++corpusModels;
    }
  sync(list, root_ / "first", root_);
  const auto first = readHandheld(root_ / "first");
  ASSERT_EQ(first[0].size(), documents.size() + corpusModels);
  // Inspecting reports what the handheld application will not like (a page
  // count above the pages held, a variable on a page its model lacks, the
  // empty model of "<linLogModel/>"); the round trip holds all the same.
  json report = exportJson({(root_ / "first").string()}, root_ / "export", 1);
  std::vector<std::string> messages;
  for (const json& p : report["problems"]) messages.push_back(p["message"]);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "model 4 has pageCount 3 but Orvend-Th02 holds 2 pages of it",
                          "variable 1 of model 1 is on page 3, which model 1 does not have",
                          "model 5 is empty: no title, no variables, no pages and no "
                          "coefficients (its model file holds no model description; mend it or "
                          "take it out of XMLFiles.txt)"}));
  sync(readFile(root_ / "export" / "XMLFiles.txt"), root_ / "again", root_);
  expectSameRecords(first, readHandheld(root_ / "again"));
}

// ---- texts at the edges, written into a handheld record by record ----

// One model that carries text in every text of every record kind: the model's
// texts and title, a page and a matrix row, a categorical and a categorized
// variable's texts, codes, labels and cut points, a continuous variable.
void addModelCarrying(Handheld& h, const std::string& text) {
  const uint16_t n = static_cast<uint16_t>(h.models.size() + 1);
  h.models.push_back({n, 1, 1, 0, text, text, text, text, text, text, text});
  h.pages.push_back({n, 1, text});
  h.rows.push_back({n, 7, text});
  const uint16_t list = static_cast<uint16_t>(n * 100);
  h.variables.push_back({n, 1, 1, orvend::kKindCategorical, orvend::kInputPulldown,
                         uint16_t(list + 1), text, text, text, std::nullopt, std::nullopt,
                         std::nullopt});
  h.items.push_back({uint16_t(list + 1), 0, text, text});
  h.items.push_back({uint16_t(list + 1), 1, "1", text + "!"});
  h.variables.push_back({n, 2, 1, orvend::kKindCategorized, orvend::kInputGroupedButtons,
                         uint16_t(list + 2), text, "", "", std::nullopt, std::nullopt,
                         std::nullopt});
  h.items.push_back({uint16_t(list + 2), 0, "0", "< " + text});
  h.items.push_back({uint16_t(list + 2), 1, "1", text + " - 9"});
  h.items.push_back({uint16_t(list + 2), 2, text, "9 <"});
  // A categorized variable of one and of two ranges, around text alone.
  h.variables.push_back({n, 3, 1, orvend::kKindCategorized, orvend::kInputCheckButtons,
                         uint16_t(list + 3), text, "", "", std::nullopt, std::nullopt,
                         std::nullopt});
  h.items.push_back({uint16_t(list + 3), 0, text, "< " + text});
  h.variables.push_back({n, 4, 1, orvend::kKindCategorized, orvend::kInputPulldown,
                         uint16_t(list + 4), text, "", "", std::nullopt, std::nullopt,
                         std::nullopt});
  h.items.push_back({uint16_t(list + 4), 0, "a", "< " + text});
  h.items.push_back({uint16_t(list + 4), 1, "b", text + " <"});
  h.variables.push_back({n, 5, 1, orvend::kKindContinuous, orvend::kInputContinuous, 0, text, text,
                         text, std::nullopt, std::nullopt, std::nullopt});
}

TEST_F(ExportTest, TextsAtTheEdgesKeepEveryByte) {
  std::vector<std::string> texts = {
      "",          " ",     "   ",           "\t",        "\n",        "\r",   "\r\n",
      " \t\r\n ",  " lead", "trail ",        " both ",    "in  side",  "<",    "&",
      ">",         "]]>",   "<![CDATA[x]]>", "&amp &#38", "\"q\" 'a'", "a\rb", "a\r\nb",
      "x\ty\nz",   "< 5",   "5 <",           "1 - 2",     " - ",       "\x7F", "\xA0",
      "\xA0x\xA0", "?"};
  for (int byte = 0x80; byte <= 0xFF; ++byte) texts.push_back(std::string(1, char(byte)));
  Handheld h;
  for (const std::string& t : texts) addModelCarrying(h, t);
  const auto records = h.records();
  writeHandheld(root_ / "first", records);
  expectSameRecords(records, exportAndResync(root_ / "first"));
}

TEST_F(ExportTest, CoefficientsAndCountsAsTheReaderJoinsThem) {
  // The reader joins the beta texts with ';' but adds none onto an empty
  // text, so leading empty fields belong to the first beta.
  Handheld h;
  for (const char* betas : {"", "1", "1;2", ";2", ";;2;3", "1;;3", "1;", ";", ";;", " ; "}) {
    const uint16_t n = static_cast<uint16_t>(h.models.size() + 1);
    h.models.push_back({n, 0, 0, 0, "m", "", "", betas, "", "", ""});
  }
  // A page count above the pages held (which inspecting reports) is kept,
  // with and without pages; pages and rows with empty texts keep them.
  h.models.push_back({11, 3, 0, 0, "three pages counted, one held", "", "", "", "", "", ""});
  h.pages.push_back({11, 5, ""});
  h.rows.push_back({11, 65535, ""});
  h.models.push_back({12, 2, 1, 0, "two counted, none held", "", "", "", "", "", ""});
  const auto records = h.records();
  writeHandheld(root_ / "first", records);
  expectSameRecords(records, exportAndResync(root_ / "first", 1));
  json report = exportJson({(root_ / "first").string()}, root_ / "export2", 1);
  ASSERT_EQ(report["problems"].size(), 2u) << report.dump(1);
  EXPECT_EQ(report["problems"][0]["record"], 10);
  EXPECT_EQ(report["problems"][1]["record"], 11);
}

// ---- what cannot be written exactly ----

// A clean two-model handheld to damage case by case.
Handheld twoModels() {
  Handheld h;
  addModelCarrying(h, "one");
  addModelCarrying(h, "two");
  return h;
}

TEST_F(ExportTest, WhatNoDescriptionCarriesIsReportedByRecord) {
  struct Case {
    const char* name;
    void (*damage)(Handheld&);
    const char* database;
    int record;
    const char* message;
  };
  const Case cases[] = {
      {"control character in a title", [](Handheld& h) { h.models[1].title = "tw\x01o"; },
       "Orvend-Th01", 1,
       "the title of model 2 holds the control character 0x01, which an XML file cannot "
       "carry; it is written as U+FFFD"},
      {"control character in a label", [](Handheld& h) { h.items[1].label = "x\x1F"; },
       "Orvend-Th06", 1, "the label of value item 1 of variable 1 of model 1 holds the control"},
      {"code holding a ';'", [](Handheld& h) { h.items[0].code = "0;1"; }, "Orvend-Th06", 0,
       "the code of value item 0 of variable 1 of model 1 holds a ';'"},
      {"label of a categorical variable holding a ';'",
       [](Handheld& h) { h.items[0].label = "a;b"; }, "Orvend-Th06", 0,
       "the label of value item 0 of variable 1 of model 1 holds a ';'"},
      {"categorized label that is no range", [](Handheld& h) { h.items[3].label = "9 - 10"; },
       "Orvend-Th06", 3,
       "variable 2 of model 1 is categorized, yet item 1 of its value list 102 is labelled "
       "\"9 - 10\", not \"one - ...\""},
      {"only range that is no range", [](Handheld& h) { h.items[5].label = "no range"; },
       "Orvend-Th06", 5,
       "variable 3 of model 1 is categorized, yet item 0 of its value list 103 is labelled "
       "\"no range\", not \"< ...\""},
      {"last range not around the last cut point", [](Handheld& h) { h.items[4].label = "8 <"; },
       "Orvend-Th06", 4, "is labelled \"8 <\", not \"9 <\""},
      {"value list id a sync would not give", [](Handheld& h) { h.variables[0].valueListId = 7; },
       "Orvend-Th03", 0, "variable 1 of model 1 has value list 7 where a HotSync gives it 101"},
      {"value list on a continuous variable", [](Handheld& h) { h.variables[4].valueListId = 105; },
       "Orvend-Th03", 4, "has continuous input and yet value list 105 (a HotSync gives it none)"},
      {"extra text", [](Handheld& h) { h.variables[2].extraText = "x"; }, "Orvend-Th03", 2,
       "variable 3 of model 1 has the text \"x\" after its dummy text"},
      {"showCI other than 0 or 1", [](Handheld& h) { h.models[0].showCI = 2; }, "Orvend-Th01", 0,
       "model 1 has showCI 2"},
      {"pages out of model order", [](Handheld& h) { std::swap(h.pages[0], h.pages[1]); },
       "Orvend-Th02", 1, "page 1 of model 1 stands after the records of a later model"},
      {"value items out of variable order",
       [](Handheld& h) { std::rotate(h.items.begin(), h.items.begin() + 2, h.items.begin() + 5); },
       "Orvend-Th06", 3,
       "value item 0 of variable 1 of model 1 stands after the records of a "
       "later variable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handheld h = twoModels();
    c.damage(h);
    const fs::path dir = root_ / "cases" / c.name;
    writeHandheld(dir / "handheld", h.records());
    json report = exportJson({(dir / "handheld").string()}, dir / "export", 1);
    // Inspecting may add problems of its own (a value list left without its
    // items); the one the case makes must be there, in its record.
    bool found = false;
    for (const json& p : report["problems"])
      found = found || (p["database"] == c.database && p["record"] == c.record &&
                        p["message"].get<std::string>().find(c.message) != std::string::npos);
    EXPECT_TRUE(found) << report["problems"].dump(1);
    // The rest is still written.
    EXPECT_TRUE(fs::exists(dir / "export" / "model-002.xml"));
    EXPECT_EQ(report["models"].size(), 2u);
  }
}

TEST_F(ExportTest, ControlCharacterIsReportedAndTheRestStillRoundTrips) {
  Handheld h = twoModels();
  h.pages[1].text = "bell\x07";
  writeHandheld(root_ / "first", h.records());
  const auto again = exportAndResync(root_ / "first", 1);
  // Only the page with the bell differs: it came back with '?' for U+FFFD.
  auto expected = h.records();
  h.pages[1].text = "bell?";
  expected[1][1] = h.records()[1][1];
  expectSameRecords(expected, again);
}

TEST_F(ExportTest, DamagedHandheldIsReportedAndWhatIsWholeExported) {
  Handheld h = twoModels();
  auto records = h.records();
  records[1].push_back(std::string("\0\1", 2));  // a page that does not decode
  records[4].push_back(records[4][0]);           // an item ...
  records[4].back()[1] = 99;                     // ... of list 99, no variable's
  writeHandheld(root_ / "first", records);
  fs::remove(root_ / "first" / "Orvend-Th05.pdb");  // no matrix rows at all
  json report = exportJson({(root_ / "first").string()}, root_ / "export", 1);
  std::vector<std::string> places;
  for (const json& p : report["problems"])
    places.push_back(p["database"].get<std::string>() + " " + p["record"].dump());
  EXPECT_EQ(places,
            (std::vector<std::string>{"Orvend-Th05 null", "Orvend-Th02 2", "Orvend-Th06 16"}))
      << report["problems"].dump(1);
  EXPECT_EQ(report["models"].size(), 2u);
  const std::string xml = readFile(root_ / "export" / "model-001.xml");
  EXPECT_EQ(xml.find("<matrix>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<page number=\"1\">one</page>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<name>one</name>"), std::string::npos) << xml;

  // A database file that cannot be read: the rest is exported, exit 2.
  std::ofstream(root_ / "first" / "Orvend-Th05.pdb") << "not a database";
  report = exportJson({(root_ / "first").string(), "--force"}, root_ / "export", 2);
  EXPECT_EQ(report["models"].size(), 2u);
  EXPECT_EQ(report["unreadable"].size(), 1u);
}

// ---- the command line ----

TEST_F(ExportTest, SingleFilesUnderAnyNames) {
  Handheld h = twoModels();
  const auto records = h.records();
  writeHandheld(root_ / "first", records);
  std::vector<std::string> files;
  for (size_t i = 0; i < 5; ++i) {
    const fs::path to = root_ / ("backup-" + std::to_string(i) + ".PDB");
    fs::copy_file(root_ / "first" / pdbstore::databaseFileName(orvend::kHandheldDatabases[i].name),
                  to);
    files.push_back(to.string());
  }
  json report = exportJson(files, root_ / "export", 0);
  EXPECT_EQ(report["models"].size(), 2u);
  sync(readFile(root_ / "export" / "XMLFiles.txt"), root_ / "again", root_);
  expectSameRecords(records, readHandheld(root_ / "again"));

  // Fewer than the five cannot give the handheld back: each one not given
  // is a problem of its own, and what was given is still written.
  report = exportJson({files[0], files[2]}, root_ / "partial", 1);
  EXPECT_EQ(report["models"].size(), 2u);
  std::vector<std::string> places;
  for (const json& p : report["problems"])
    if (p["message"].get<std::string>().starts_with("not among the databases read"))
      places.push_back(p["database"].get<std::string>() + " " + p["record"].dump());
  EXPECT_EQ(places,
            (std::vector<std::string>{"Orvend-Th02 null", "Orvend-Th05 null", "Orvend-Th06 null"}))
      << report["problems"].dump(1);
}

// A HotSync stopped before its commit left a new Th06 staged beside the old
// one: the export is of the set that is current, and says so.
TEST_F(ExportTest, AnInterruptedHotSyncIsToldAndTheCurrentSetExported) {
  Handheld h = twoModels();
  const auto records = h.records();
  writeHandheld(root_ / "first", records);
  pdbstore::PdbDatabase th06;
  ASSERT_TRUE(testsupport::succeeded(
      pdbstore::readPdbFile((root_ / "first" / "Orvend-Th06.pdb").string(), &th06)));
  th06.records.clear();
  pdbstore::StagedFile staged;
  std::string error;
  ASSERT_TRUE(pdbstore::stageDatabase((root_ / "first").string(), th06, &staged, &error)) << error;

  std::ostringstream out, err;
  ASSERT_EQ(
      modelexport::runExport({(root_ / "first").string(), (root_ / "text").string()}, out, err), 0)
      << out.str() << err.str();
  EXPECT_NE(out.str().find("\n  a HotSync was interrupted; the next HotSync finishes it\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(exportAndResync(root_ / "first")[4], records[4]);
  EXPECT_EQ(exportJson({(root_ / "first").string()}, root_ / "json", 0)["interruptedHotSync"],
            true);
}

TEST_F(ExportTest, UsageAndAnEarlierExport) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  };
  Handheld h = twoModels();
  writeHandheld(root_ / "first", h.records());
  Handheld one;
  addModelCarrying(one, "one");
  writeHandheld(root_ / "one", one.records());
  const std::string hh = (root_ / "first").string();
  const std::string outdir = (root_ / "export").string();
  const Case cases[] = {
      {{}, 2, "", "a handheld folder (or .pdb files) and OUTDIR are needed"},
      {{hh}, 2, "", "OUTDIR is needed"},
      {{"--frob", hh, outdir}, 2, "", "unknown option --frob"},
      {{"--version"}, 0, "orvend-export ", ""},
      {{"--help"}, 0, "Usage: orvend-export [OPTION]... HANDHELD_FOLDER OUTDIR\n", ""},
      {{(root_ / "nowhere").string(), outdir}, 2, "", "nowhere"},
      {{root_.string(), outdir}, 2, "", "give database files under other names one by one"},
      {{hh + "/Orvend-Th01.pdb", hh + "/Orvend-Th02.pdb"},
       2,
       "",
       "Orvend-Th02.pdb is a file, not a folder to write to; OUTDIR"},
      {{hh, outdir}, 0, "No problems found.", ""},
      {{hh, outdir}, 2, "", "model-001.xml exists; --force replaces"},
      {{"--force", hh, outdir}, 0, "No problems found.", ""},
      // Fewer models than before: the earlier export's model-002.xml is
      // told, kept, and not in the list.
      {{"--force", (root_ / "one").string(), outdir},
       0,
       "\n  model-002.xml  left from an earlier export; XMLFiles.txt does not name it\n",
       ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(modelexport::runExport(c.args, out, err), c.status) << out.str() << err.str();
    EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
    EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
  }
  EXPECT_EQ(readFile(root_ / "export" / "XMLFiles.txt"),
            fs::canonical(outdir).string() + "/model-001.xml\n");
  EXPECT_TRUE(fs::exists(root_ / "export" / "model-002.xml"));
}

}  // namespace
