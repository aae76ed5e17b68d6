// Hostile and broken model descriptions, each listed between two good ones:
// the broken one is reported and skipped (or, where it is sound, loaded),
// the good ones still reach the handheld as models 1 and 2 (or 1 and 3), and
// nothing of a file outside the description ever shows: not in the log, the
// trace, the parse results or the handheld.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "RobustSupport.h"

namespace robust {
namespace {

namespace fs = std::filesystem;

const std::string kSecret = "ORVEND-SECRET-7f3a";

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string utf16(const std::string& ascii, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (unsigned char c : ascii) {
    char16_t u = c;
    out += bigEndian ? std::string{char(u >> 8), char(u & 0xFF)}
                     : std::string{char(u & 0xFF), char(u >> 8)};
  }
  return out;
}

std::string junk(size_t n) {
  std::mt19937 rng(20050214);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// count real rows after a description holding hidden.
std::string rowsAfter(const std::string& hidden, int count) {
  return "<linLogModel title=\"tall\"><description>" + hidden + "</description><matrix>" +
         repeat("<row n=\"1\">1</row>", count) + "</matrix></linLogModel>";
}

// A model whose one page makes a Th02 record of 5 + length bytes.
std::string pageOf(size_t length) {
  return "<linLogModel title=\"page\"><pages><page n=\"1\">" + std::string(length, 'p') +
         "</page></pages></linLogModel>";
}

std::string c1Bytes() {
  std::string bytes;
  for (int b = 0x80; b <= 0x9F; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

std::string nested(int depth) {
  return "<linLogModel title=\"deep\">" + repeat("<a>", depth) + repeat("</a>", depth) +
         "</linLogModel>";
}

std::string variables(int count, bool withLists) {
  std::string vars;
  for (int v = 1; v <= count; ++v) {
    vars += "<var><name>v" + std::to_string(v) + "</name>" +
            (withLists ? "<input>pulldown</input><values>a;b</values><encoding>0;1</encoding>"
                       : "<input>continuous</input>") +
            "</var>";
  }
  return "<linLogModel title=\"wide\"><variables>" + vars + "</variables></linLogModel>";
}

std::string rows(int count) {
  return "<linLogModel title=\"tall\"><matrix>" + repeat("<row n=\"1\">1</row>", count) +
         "</matrix></linLogModel>";
}

enum class Outcome { Skipped, Loaded };

struct BadModel {
  const char* name;
  // Writes the file under test into dir and returns the path to list.
  std::function<std::string(const ScratchDir& dir)> make;
  Outcome outcome;
  std::string title = {};    // the title a loaded file must give
  std::string refusal = {};  // for a refused file, the reason its log entry gives
};

std::string plain(const ScratchDir& dir, const std::string& bytes) {
  return dir.write("bad.xml", bytes);
}

std::vector<BadModel> badModels() {
  const std::string good = modelXml("mid");
  return {
      {"Truncated", [=](auto& d) { return plain(d, good.substr(0, good.size() / 2)); },
       Outcome::Skipped},
      {"BinaryJunk", [](auto& d) { return plain(d, junk(4096)); }, Outcome::Skipped},
      {"ZeroBytes", [](auto& d) { return plain(d, ""); }, Outcome::Skipped},
      {"BlanksOnly", [](auto& d) { return plain(d, "  \n\t\n"); }, Outcome::Skipped},
      {"NulInText",
       [](auto& d) { return plain(d, std::string("<linLogModel title=\"a") + '\0' + "b\"/>"); },
       Outcome::Skipped},
      {"Directory",
       [](auto& d) {
         fs::create_directories(d.path() + "/adir.xml");
         return d.path() + "/adir.xml";
       },
       Outcome::Skipped},
      {"DanglingLink",
       [](auto& d) {
         fs::create_symlink(d.path() + "/nowhere.xml", d.path() + "/link.xml");
         return d.path() + "/link.xml";
       },
       Outcome::Skipped},
      // Root reads any file whatever its mode, so "unreadable" is a path
      // that cannot be opened for another reason: a file taken as a folder.
      {"PathThroughAFile", [](auto& d) { return d.write("plain.txt", "x") + "/model.xml"; },
       Outcome::Skipped},
      {"Utf16LittleEndian",
       [](auto& d) {
         return plain(d, utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                               "<linLogModel title=\"Wide LE\"/>",
                               false));
       },
       Outcome::Loaded, "Wide LE"},
      {"Utf16BigEndian",
       [](auto& d) { return plain(d, utf16("<linLogModel title=\"Wide BE\"/>", true)); },
       Outcome::Loaded, "Wide BE"},
      {"Latin1Undeclared",
       [](auto& d) {
         return plain(d,
                      "<linLogModel title=\"Gr\xF6\xDF"
                      "e\"/>");
       },
       Outcome::Skipped},
      {"Windows1252Declared",
       [](auto& d) {
         return plain(d,
                      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
                      "<linLogModel title=\"\x80 Gr\xF6\xDF"
                      "e\"/>");
       },
       Outcome::Loaded,
       "\x80 Gr\xF6\xDF"
       "e"},
      // An ISO-8859-1 file's bytes 80-9F (C1 controls) all reach the handheld
      // as they are: such a file was written in Windows-1252.
      {"Latin1HighControls",
       [](auto& d) {
         return plain(d,
                      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                      "<linLogModel title=\"" +
                          c1Bytes() + "\"/>");
       },
       Outcome::Loaded, c1Bytes()},
      // Other single-byte code pages; what Windows-1252 lacks becomes '?'.
      {"Latin1Alias",
       [](auto& d) {
         return plain(d,
                      "<?xml version=\"1.0\" encoding=\"latin1\"?><linLogModel title=\"\xE9\"/>");
       },
       Outcome::Loaded, "\xE9"},
      {"Latin9Declared",
       [](auto& d) {
         return plain(d,
                      "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>"
                      "<linLogModel title=\"\xA4 \xBD\"/>");
       },
       Outcome::Loaded, "\x80 \x9C"},
      {"Windows1250Declared",
       [](auto& d) {
         return plain(d,
                      "<?xml version=\"1.0\" encoding=\"windows-1250\"?>"
                      "<linLogModel title=\"\x8A\xE9 \xA3\"/>");
       },
       Outcome::Loaded, "\x8A\xE9 ?"},
      {"UnknownEncoding",
       [](auto& d) {
         return plain(d, "<?xml version=\"1.0\" encoding=\"x-orvend-7\"?><linLogModel/>");
       },
       Outcome::Skipped},
      {"MultiByteEncoding",
       [](auto& d) {
         return plain(d, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><linLogModel/>");
       },
       Outcome::Skipped},
      {"NestedTenThousandDeep", [](auto& d) { return plain(d, nested(10000)); }, Outcome::Skipped},
      {"BillionLaughs",
       [](auto& d) {
         std::string dtd = "<!DOCTYPE linLogModel [<!ENTITY l0 \"ha\">";
         for (int i = 1; i <= 10; ++i)
           dtd += "<!ENTITY l" + std::to_string(i) + " \"" +
                  repeat("&l" + std::to_string(i - 1) + ";", 10) + "\">";
         return plain(d, dtd + "]><linLogModel title=\"&l10;\"/>");
       },
       Outcome::Skipped},
      {"QuadraticBlowup",
       [](auto& d) {
         return plain(d, "<!DOCTYPE linLogModel [<!ENTITY a \"" + std::string(50000, 'a') +
                             "\">]><linLogModel><description>" + repeat("&a;", 50000) +
                             "</description></linLogModel>");
       },
       Outcome::Skipped},
      {"ExternalEntityLocalFile",
       [](auto& d) {
         std::string secret = d.write("secret.txt", kSecret);
         return plain(d, "<!DOCTYPE linLogModel [<!ENTITY s SYSTEM \"file://" + secret +
                             "\">]><linLogModel title=\"x\"><description>&s;</description>"
                             "</linLogModel>");
       },
       Outcome::Skipped},
      {"ExternalParameterEntity",
       [](auto& d) {
         std::string secret = d.write("secret.dtd", "<!ENTITY s \"" + kSecret + "\">");
         return plain(d, "<!DOCTYPE linLogModel [<!ENTITY % p SYSTEM \"" + secret +
                             "\"> %p;]><linLogModel title=\"pe\"><description>&s;"
                             "</description></linLogModel>");
       },
       Outcome::Skipped},
      // The external DTD would give the title a default; it is never read.
      {"ExternalDtdNeverRead",
       [](auto& d) {
         std::string dtd =
             d.write("model.dtd", "<!ATTLIST linLogModel title CDATA \"" + kSecret + "\">");
         return plain(d, "<!DOCTYPE linLogModel SYSTEM \"" + dtd +
                             "\"><linLogModel><author>dtd</author></linLogModel>");
       },
       Outcome::Loaded, ""},
      // The reference would vanish from the title; the file is refused as
      // the same reference in text is.
      {"UndeclaredEntityInAnAttribute",
       [](auto& d) {
         return plain(d,
                      "<!DOCTYPE linLogModel SYSTEM \"none.dtd\">"
                      "<linLogModel t=\"Risk &unread; score\"/>");
       },
       Outcome::Skipped},
      {"UndeclaredEntityInAnAttributeDefault",
       [](auto& d) {
         return plain(d,
                      "<!DOCTYPE linLogModel SYSTEM \"none.dtd\" [<!ATTLIST linLogModel t CDATA "
                      "\"Risk &unread; score\">]><linLogModel/>");
       },
       Outcome::Skipped},
      {"FiveMegabyteText",
       [](auto& d) {
         return plain(d, "<linLogModel title=\"big\"><description>" + std::string(5 << 20, 'x') +
                             "</description></linLogModel>");
       },
       Outcome::Skipped},
      {"HundredVariablesWithLists", [](auto& d) { return plain(d, variables(100, true)); },
       Outcome::Loaded, "wide"},
      {"HundredAndOneVariablesWithLists", [](auto& d) { return plain(d, variables(101, true)); },
       Outcome::Skipped, "",
       "variable 101 needs a value list, but only variables 1 to 100 of a model can have one"},
      {"HundredContinuousVariables", [](auto& d) { return plain(d, variables(100, false)); },
       Outcome::Loaded, "wide"},
      {"MoreRowsThanADatabaseHolds", [](auto& d) { return plain(d, rows(65536)); },
       Outcome::Skipped, "",
       "its 65536 matrix rows would take Orvend-Th05 past 65535 records (3 already loaded)"},
      // Rows the walk never reaches count for nothing...
      {"RowsHiddenInADescription",
       [](auto& d) { return plain(d, rowsAfter(repeat("<row/>", 65536), 1)); }, Outcome::Loaded,
       "tall"},
      // ...but wrap the count: 65536 in all leave no slot for the one real
      // row, though the table has room for it.
      {"RowsWrappingTheCount",
       [](auto& d) { return plain(d, rowsAfter(repeat("<row/>", 65535), 1)); }, Outcome::Skipped,
       "",
       "it has 65536 \"row\" elements in all (1 of them matrix rows), more than the 65535 a "
       "model file can count"},
      // The largest record the handheld holds, and one byte more.
      {"LargestPageRecord", [](auto& d) { return plain(d, pageOf(65530)); }, Outcome::Loaded,
       "page"},
      {"PageRecordOneByteTooLong", [](auto& d) { return plain(d, pageOf(65531)); },
       Outcome::Skipped, "",
       "its page 1 would make an Orvend-Th02 record of 65536 bytes, more than the 65535 a record "
       "may hold"},
      {"LabelsWithoutValueFields",
       [](auto& d) {
         return plain(d,
                      "<linLogModel title=\"short\"><variables><var><name>s</name>"
                      "<input>pulldown</input><values>only</values>"
                      "<encoding>0;1;2</encoding></var></variables></linLogModel>");
       },
       Outcome::Loaded, "short"},
  };
}

// The title of each Th01 record, in record order.
std::vector<std::string> titles(const std::string& handheld) {
  std::vector<std::string> out;
  for (const std::string& r : recordsOf(handheld, "Orvend-Th01"))
    out.push_back(r.size() > 6 ? std::string(r.c_str() + 6) : "?");
  return out;
}

void PrintTo(const BadModel& bad, std::ostream* os) { *os << bad.name; }

class BadModelFile : public testing::TestWithParam<BadModel> {};

TEST_P(BadModelFile, IsHandledAndTheOthersStillArrive) {
  const BadModel& bad = GetParam();
  ScratchDir dir;
  std::string first = dir.write("good1.xml", modelXml("first"));
  std::string badPath = bad.make(dir);
  std::string last = dir.write("good2.xml", modelXml("last"));
  dir.write("conduit/XMLFiles.txt", first + "\n" + badPath + "\n" + last + "\n");
  std::string handheld = dir.path() + "/handheld";

  auto start = std::chrono::steady_clock::now();
  SyncOutcome out = runSync(dir.path() + "/conduit/", handheld);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SCOPED_TRACE(out.logText());
  EXPECT_LT(seconds, 30) << "a hostile file must not stall the sync";
  EXPECT_EQ(out.result, 0);

  std::vector<std::string> want = {"first", "last"};
  if (bad.outcome == Outcome::Loaded) want.insert(want.begin() + 1, bad.title);
  EXPECT_EQ(titles(handheld), want);
  const bool reported = out.logged("Error reading XML file: " + badPath);
  EXPECT_EQ(reported, bad.outcome == Outcome::Skipped);
  if (!bad.refusal.empty()) {
    EXPECT_TRUE(out.logged("Model file " + badPath + " refused: " + bad.refusal));
  }
  if (bad.outcome == Outcome::Loaded) {
    EXPECT_TRUE(out.errors().empty());
  }

  // Nothing of the files outside the description shows anywhere.
  std::string everything = out.stdoutText + out.stderrText + out.logText();
  for (const auto& [name, bytes] : snapshot(handheld)) everything += bytes;
  EXPECT_EQ(everything.find(kSecret), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Hostile, BadModelFile, testing::ValuesIn(badModels()),
                         [](const testing::TestParamInfo<BadModel>& info) {
                           return std::string(info.param.name);
                         });

// The labels of a list with fewer value fields than codes: the codes all
// arrive, the labels without a field are empty, never bytes of another text.
TEST(BadModelValues, CodesWithoutValueFieldsGetEmptyLabels) {
  ScratchDir dir;
  std::string path =
      dir.write("short.xml",
                "<linLogModel title=\"short\"><variables><var><name>s</name><input>pulldown</input>"
                "<values>only</values><encoding>0;1;2</encoding></var></variables></linLogModel>");
  dir.write("conduit/XMLFiles.txt", path + "\n");
  std::string handheld = dir.path() + "/handheld";
  SyncOutcome out = runSync(dir.path() + "/conduit/", handheld);
  ASSERT_EQ(out.result, 0) << out.logText();
  // valueListId 101, index 0..2, code, label.
  EXPECT_EQ(recordsOf(handheld, "Orvend-Th06"), (std::vector<std::string>{std::string("\0\x65\0\0"
                                                                                      "0\0only\0",
                                                                                      11),
                                                                          std::string("\0\x65\0\x01"
                                                                                      "1\0\0",
                                                                                      7),
                                                                          std::string("\0\x65\0\x02"
                                                                                      "2\0\0",
                                                                                      7)}));
}

}  // namespace
}  // namespace robust

namespace robust {
namespace {

// An attribute that refers to an entity declared only behind an external
// parameter entity (never read) stops the load, as the same reference in an
// element's text does, rather than leaving the title without it.
TEST(BadModelEntities, AnUndeclaredEntityInAnAttributeStopsTheLoad) {
  ScratchDir dir;
  std::string dtd = dir.write("names.dtd", "<!ENTITY s \"Title\">");
  std::string path = dir.write("pe.xml", "<!DOCTYPE linLogModel [<!ENTITY % p SYSTEM \"" + dtd +
                                             "\"> %p;]><linLogModel title=\"&s;\"/>");
  dir.write("conduit/XMLFiles.txt", path + "\n");
  SyncOutcome out = runSync(dir.path() + "/conduit/", dir.path() + "/handheld");
  EXPECT_TRUE(out.logged("Error reading XML file: " + path)) << out.logText();
  EXPECT_TRUE(recordsOf(dir.path() + "/handheld", "Orvend-Th01").empty());
}

}  // namespace
}  // namespace robust
