#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codepage/CodePage.h"
#include "support/TempFolder.h"
#include "xmldom/LoadObserver.h"
#include "xmldom/XmlDom.h"

namespace {

using namespace xmldom;

// A scratch folder for the documents one test writes; removed afterwards.
class ScratchDir : public testsupport::TempFolder {
 public:
  ScratchDir() : TempFolder("xmldom") {}

  // Writes bytes to a file named name and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::string path = file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

Variant pathVariant(const std::string& path) {
  return Variant{VarType::BStr, codepage::ansiToWide(path)};
}

struct Loaded {
  std::unique_ptr<Document> document;
  bool success = false;
};

Loaded loadPath(const std::string& path, bool positions = false) {
  Loaded loaded;
  EXPECT_EQ(createDocument(&loaded.document), kOk);
  EXPECT_EQ(loaded.document->putAsync(false), kOk);
  EXPECT_EQ(loaded.document->putKeepPositions(positions), kOk);
  EXPECT_EQ(loaded.document->load(pathVariant(path), &loaded.success), kOk);
  return loaded;
}

std::string utf8(const WString& text) { return codepage::wideToUtf8(text); }

// text as UTF-16 bytes after a byte order mark.
std::string utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes;
  for (char16_t u : u"\uFEFF" + std::u16string(text)) {
    char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// One line per node, indented two blanks per level: name, then "=" and the
// value when it is a string. An element's attributes follow it as "@name=value".
void dump(const Node* node, int depth, std::string* out) {
  WString name;
  Variant value;
  EXPECT_EQ(node->getNodeName(&name), kOk);
  EXPECT_EQ(node->getNodeValue(&value), kOk);
  out->append(2 * depth, ' ').append(utf8(name));
  if (value.type == VarType::BStr) out->append("=").append(utf8(value.bstr));
  out->append("\n");
  std::unique_ptr<NamedNodeMap> map;
  if (node->getAttributes(&map) == kOk) {
    const Node* attribute = nullptr;
    while (map->nextNode(&attribute) == kOk) {
      attribute->getNodeName(&name);
      attribute->getNodeValue(&value);
      out->append(2 * depth + 2, ' ').append("@" + utf8(name) + "=" + utf8(value.bstr) + "\n");
    }
  }
  const Node* child = nullptr;
  for (HResult rc = node->getFirstChild(&child); rc == kOk; rc = child->getNextSibling(&child)) {
    dump(child, depth + 1, out);
  }
}

std::string dumpDocument(const Document& document) {
  const Node* root = nullptr;
  EXPECT_EQ(document.queryNode(&root), kOk);
  std::string out;
  if (root != nullptr) dump(root, 0, &out);
  return out;
}

struct ErrorFields {
  int32_t code = 0;
  std::string reason;
  int32_t line = -1;
  int32_t linepos = -1;
  std::string url;
};

ErrorFields parseErrorOf(const Document& document) {
  std::unique_ptr<ParseError> error;
  EXPECT_EQ(document.getParseError(&error), kOk);
  ErrorFields fields;
  WString reason, url;
  EXPECT_EQ(error->getErrorCode(&fields.code), kOk);
  EXPECT_EQ(error->getReason(&reason), kOk);
  EXPECT_EQ(error->getLine(&fields.line), kOk);
  EXPECT_EQ(error->getLinepos(&fields.linepos), kOk);
  EXPECT_EQ(error->getUrl(&url), kOk);
  fields.reason = utf8(reason);
  fields.url = utf8(url);
  return fields;
}

TEST(XmlDomShape, ShowsEveryNodeKindAsThePlatformDoes) {
  ScratchDir dir;
  const std::string path = dir.write("shape.xml",
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<!DOCTYPE model [\n"
                                     "  <!ENTITY who \"Dr &amp; Co\">\n"
                                     "  <!-- inside the document type -->\n"
                                     "]>\n"
                                     "<!-- top -->\n"
                                     "<?style sheet=\"a\"?>\n"
                                     "<m:model b=\"2\" a=\"1\" xmlns:m=\"urn:x\">\n"
                                     "  <title>  Risk &lt;5&gt; by &who; &#x20AC;</title>\n"
                                     "  <empty/>\n"
                                     "  <code><![CDATA[ a<b ]]></code>\n"
                                     "  <mixed>one<b>two</b> three </mixed>\n"
                                     "  <keep xml:space=\"preserve\"> <in> </in>"
                                     "<off xml:space=\"default\"> </off></keep>\n"
                                     "  <text>\r\nline\r\n</text>\n"
                                     "  <!--c1--><?pi?>\n"
                                     "</m:model>\n"
                                     "<!-- after -->\n");
  Loaded loaded = loadPath(path);
  ASSERT_TRUE(loaded.success);
  EXPECT_EQ(dumpDocument(*loaded.document),
            "#document\n"
            "  xml=version=\"1.0\" encoding=\"UTF-8\"\n"
            "  model\n"
            "  #comment= top \n"
            "  style=sheet=\"a\"\n"
            "  m:model\n"
            "    @b=2\n"
            "    @a=1\n"
            "    @xmlns:m=urn:x\n"
            "    title\n"
            "      #text=  Risk <5> by Dr & Co \u20AC\n"
            "    empty\n"
            "    code\n"
            "      #cdata-section= a<b \n"
            "    mixed\n"
            "      #text=one\n"
            "      b\n"
            "        #text=two\n"
            "      #text= three \n"
            "    keep\n"
            "      @xml:space=preserve\n"
            "      #text= \n"
            "      in\n"
            "        #text= \n"
            "      off\n"
            "        @xml:space=default\n"
            "    text\n"
            "      #text=\nline\n\n"
            "    #comment=c1\n"
            "    pi=\n"
            "  #comment= after \n");
}

// Counts what libxml2 allocates, to tell which parser loaded a document.
size_t libxmlAllocations = 0;
void* countedMalloc(size_t size) {
  ++libxmlAllocations;
  return malloc(size);
}
void* countedRealloc(void* block, size_t size) { return realloc(block, size); }
char* countedStrdup(const char* text) {
  ++libxmlAllocations;
  return strdup(text);
}

// Every element's name and place, in document order; lineShift is taken
// from each line.
void collectPlaces(const Document& document, const Node& node, int32_t lineShift,
                   std::string* out) {
  const Node* child = nullptr;
  for (node.getFirstChild(&child); child != nullptr; child->getNextSibling(&child)) {
    if (child->nodeType() != NodeType::Element) continue;
    int32_t line = 0, column = 0;
    document.getPosition(child, &line, &column);
    *out += std::string(child->nodeNameView()) + "@" + std::to_string(line - lineShift) + ":" +
            std::to_string(column) + " ";
    collectPlaces(document, *child, lineShift, out);
  }
}

std::string placesOf(const Document& document, int32_t lineShift = 0) {
  const Node* root = nullptr;
  if (document.queryNode(&root) != kOk) return "";
  std::string out;
  collectPlaces(document, *root, lineShift, &out);
  return out;
}

// A plain document (UTF-8, no document type) is read by libxml2; the same
// document with a document type by expat. Both give one tree, but for the
// document type's own node, and note the same place for each element.
TEST(XmlDomShape, PlainDocumentsTakeTheSameShapeThroughEitherParser) {
  xmlMemSetup(free, countedMalloc, countedRealloc, countedStrdup);
  struct Case {
    const char* name;
    std::string prolog;  // before where the document type goes
    std::string rest;
  };
  std::string longText = "<r><t>";
  for (int i = 0; i < 40000; ++i) longText += "abcdefgh&amp;&#x20AC;\r\n";
  longText += "</t><u a='" + std::string(300000, 'v') + "&amp;'/></r>";
  const Case cases[] = {
      {"kinds", "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='no' ?>",
       "<!-- top --><?first?><?style sheet=\"a\"?>\n"
       "<x:model b=\"2\" a=\"1\" y:c=\"3\">\n"
       "  <title>  Risk &lt;5&gt; &amp; &#x20AC;&#13;\xC3\xA9</title>\n"
       "  <empty/><code><![CDATA[ a<b ]]><![CDATA[]]><![CDATA[c]]>d</code>\n"
       "  <mixed>one<b>two</b> three </mixed>\n"
       "  <keep xml:space=\"preserve\"> <in> </in>"
       "<off xml:space=\"default\"> </off></keep>\n"
       "  <text>\r\nline\r\n\rend</text>\n"
       "  <att v=\"a&amp;b&#38;c&#x26;d\te\nf\r\ng&lt;&gt;&quot;&apos;'\" w='\"'/>\n"
       "  <na\xC3\xAFve \xC3\xA9t\xC3\xA9=\"\xE2\x82\xAC\"/>\n"
       "  <!--c1--><?pi  data ?>\n"
       "</x:model>\n<!-- after -->\n"},
      {"bare", "", "<r/>"},
      {"declared", "<?xml version=\"1.0\"?>\n", "<r>\n  <a> x </a>\n</r>\n"},
      {"long", "", longText},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const size_t before = libxmlAllocations;
    Loaded plain = loadPath(dir.write(std::string(c.name) + ".xml", c.prolog + c.rest));
    ASSERT_TRUE(plain.success) << c.name;
    EXPECT_GT(libxmlAllocations, before) << c.name << ": not read by libxml2";
    const size_t between = libxmlAllocations;
    Loaded typed = loadPath(
        dir.write(std::string(c.name) + "-typed.xml", c.prolog + "<!DOCTYPE typed>" + c.rest));
    ASSERT_TRUE(typed.success) << c.name;
    EXPECT_EQ(libxmlAllocations, between) << c.name << ": read by libxml2";
    std::string expected = dumpDocument(*typed.document);
    const size_t doctype = expected.find("\n  typed\n");
    ASSERT_NE(doctype, std::string::npos) << expected;
    expected.erase(doctype, 8);
    EXPECT_EQ(dumpDocument(*plain.document), expected) << c.name;
    // The document type on a line of its own moves every element down one.
    Loaded placed = loadPath(dir.path() + "/" + c.name + ".xml", true);
    Loaded typedPlaced = loadPath(
        dir.write(std::string(c.name) + "-placed.xml", c.prolog + "<!DOCTYPE typed>\n" + c.rest),
        true);
    EXPECT_EQ(placesOf(*placed.document), placesOf(*typedPlaced.document, 1)) << c.name;
    EXPECT_EQ(placesOf(*placed.document).find("@0:"), std::string::npos) << c.name;
  }
  xmlMemSetup(free, malloc, realloc, strdup);
}

TEST(XmlDomShape, NodeKindsAndTheirValues) {
  ScratchDir dir;
  Loaded loaded = loadPath(
      dir.write("k.xml", "<?xml version='1.0' standalone='yes'?><!DOCTYPE r><r a='x'>t</r>"));
  ASSERT_TRUE(loaded.success);
  const Node* document = nullptr;
  ASSERT_EQ(loaded.document->queryNode(&document), kOk);
  EXPECT_EQ(document->nodeType(), NodeType::Document);

  const Node* decl = nullptr;
  ASSERT_EQ(document->getFirstChild(&decl), kOk);
  Variant value;
  decl->getNodeValue(&value);
  EXPECT_EQ(decl->nodeType(), NodeType::ProcessingInstruction);
  EXPECT_EQ(value.bstr, u"version=\"1.0\" standalone=\"yes\"");

  const Node* doctype = nullptr;
  ASSERT_EQ(decl->getNextSibling(&doctype), kOk);
  EXPECT_EQ(doctype->nodeType(), NodeType::DocumentType);
  doctype->getNodeValue(&value);
  EXPECT_EQ(value.type, VarType::Null);
  const Node* none = decl;
  EXPECT_EQ(doctype->getFirstChild(&none), kFalse);
  EXPECT_EQ(none, nullptr);

  const Node* element = nullptr;
  ASSERT_EQ(doctype->getNextSibling(&element), kOk);
  element->getNodeValue(&value);
  EXPECT_EQ(value.type, VarType::Null);
  EXPECT_EQ(element->getNextSibling(&none), kFalse);

  // Only elements have an attribute map; an attribute has no siblings.
  std::unique_ptr<NamedNodeMap> map;
  const Node* text = nullptr;
  ASSERT_EQ(element->getFirstChild(&text), kOk);
  EXPECT_EQ(text->getAttributes(&map), kFalse);
  EXPECT_EQ(map, nullptr);
  ASSERT_EQ(element->getAttributes(&map), kOk);
  const Node* attribute = nullptr;
  ASSERT_EQ(map->nextNode(&attribute), kOk);
  EXPECT_EQ(attribute->nodeType(), NodeType::Attribute);
  EXPECT_EQ(attribute->getNextSibling(&none), kFalse);
  EXPECT_EQ(map->nextNode(&attribute), kFalse);
  EXPECT_EQ(attribute, nullptr);
}

TEST(XmlDomLoad, ReportsParseErrors) {
  ScratchDir dir;
  mkdir((dir.path() + "/folder.xml").c_str(), 0755);
  ASSERT_EQ(mkfifo((dir.path() + "/fifo.xml").c_str(), 0600), 0);  // no writer: must not wait
  struct Case {
    const char* name;
    const char* content;  // null: the file is not written
    int32_t code;
    const char* reason;
    int32_t line;
    int32_t linepos;
  };
  const Case cases[] = {
      {"bad.xml", "<a>\n  <b></c>\n</a>", kXmlSyntaxBase + 7, "Mismatched tag\n", 2, 8},
      {"missing.xml", nullptr, kXmlOpenFailed,
       "The file could not be opened: No such file or directory\n", 0, 0},
      {"folder.xml", nullptr, kXmlOpenFailed, "The file could not be opened: Is a directory\n", 0,
       0},
      {"fifo.xml", nullptr, kXmlOpenFailed,
       "The file could not be opened: it is not a regular file (a named pipe, socket or "
       "device)\n",
       0, 0},
      {"empty.xml", "", kXmlEmptyDocument, "The document is empty\n", 0, 0},
      {"blank.xml", "<?xml version=\"1.0\"?>\n", kXmlSyntaxBase + 3, "No element found\n", 2, 1},
      {"two.xml", "<a/><b/>", kXmlSyntaxBase + 9, "Junk after document element\n", 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.path() + "/" + c.name;
    if (c.content != nullptr) dir.write(c.name, c.content);
    Loaded loaded = loadPath(path);
    EXPECT_FALSE(loaded.success);
    ErrorFields error = parseErrorOf(*loaded.document);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.reason, c.reason);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.linepos, c.linepos);
    EXPECT_EQ(error.url, path);
    const Node* node = nullptr;
    EXPECT_LT(loaded.document->queryNode(&node), 0);
    EXPECT_EQ(node, nullptr);
  }
}

// What an observer saw of the loads: each report as a line, and the place
// of the first element below the document node.
class RecordingObserver final : public LoadObserver {
 public:
  explicit RecordingObserver(bool positions) : positions_(positions) { setLoadObserver(this); }
  ~RecordingObserver() override { setLoadObserver(nullptr); }
  bool wantsPositions() const override { return positions_; }
  void releasing(const Document& /*document*/) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++released_;
  }
  int released() {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }
  void loaded(const Document& document, const LoadReport& report) override {
    std::string line = report.path + " " + std::to_string(report.code) + " " +
                       std::to_string(report.line) + ":" + std::to_string(report.linepos) + " " +
                       utf8(report.reason);
    if (report.root != nullptr) {
      const Node* element = nullptr;
      report.root->getFirstChild(&element);
      while (element->nodeType() != NodeType::Element) element->getNextSibling(&element);
      int32_t at[2] = {0, 0};
      document.getPosition(element, &at[0], &at[1]);
      line += std::string(element->nodeNameView()) + "@" + std::to_string(at[0]) + ":" +
              std::to_string(at[1]);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  bool positions_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  int released_ = 0;
};

// The observer sees every load once, before load() returns, with the tree
// of one that parsed; with positions asked for, the loader's document notes
// them too, whichever parser the document would have taken.
TEST(XmlDomLoad, AnObserverSeesEveryLoadAndItsTree) {
  ScratchDir dir;
  const std::string plain = dir.write("plain.xml", "<?xml version=\"1.0\"?>\n\n  <model/>");
  const std::string bad = dir.write("bad.xml", "<a>\n  <b></c>\n</a>");
  const std::string missing = dir.path() + "/missing.xml";
  for (const bool positions : {false, true}) {
    SCOPED_TRACE(positions);
    RecordingObserver observer(positions);
    Loaded good = loadPath(plain);
    EXPECT_TRUE(good.success);
    ASSERT_EQ(observer.lines().size(), 1u);  // told before load() returned
    // Told again before a tree goes: at the next load, or with the document.
    bool again = false;
    good.document->load(pathVariant(missing), &again);
    EXPECT_EQ(observer.released(), 1);
    good.document->load(pathVariant(plain), &again);
    good.document.reset();
    EXPECT_EQ(observer.released(), 2);
    loadPath(bad);
    loadPath(missing);
    EXPECT_EQ(observer.released(), 2);  // only trees are let go
    const std::string place = positions ? "model@3:3" : "model@0:0";
    EXPECT_EQ(observer.lines(),
              (std::vector<std::string>{
                  plain + " 0 0:0 " + place,
                  missing + " " + std::to_string(kXmlOpenFailed) +
                      " 0:0 The file could not be opened: No such file or directory\n",
                  plain + " 0 0:0 " + place,
                  bad + " " + std::to_string(kXmlSyntaxBase + 7) + " 2:8 Mismatched tag\n",
                  missing + " " + std::to_string(kXmlOpenFailed) +
                      " 0:0 The file could not be opened: No such file or directory\n"}));
  }
  // Loads on several threads at once each reach it.
  RecordingObserver observer(true);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { loadPath(plain); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(observer.lines().size(), 4u);
  setLoadObserver(nullptr);
  loadPath(plain);
  EXPECT_EQ(observer.lines().size(), 4u);
}

TEST(XmlDomLoad, DocumentLifeCycle) {
  ScratchDir dir;
  std::unique_ptr<Document> document;
  ASSERT_EQ(createDocument(&document), kOk);
  const Node* node = nullptr;
  EXPECT_LT(document->queryNode(&node), 0);  // nothing loaded yet

  bool success = true;
  EXPECT_EQ(document->load(Variant{}, &success), kInvalidArg);
  EXPECT_FALSE(success);

  // A file name written as UTF-8 bytes reaches its file through the code page.
  const std::string name = "caf\xC3\xA9.xml";
  dir.write(name, "<first/>");
  ASSERT_EQ(document->load(pathVariant(dir.path() + "/" + name), &success), kOk);
  ASSERT_TRUE(success);
  EXPECT_EQ(parseErrorOf(*document).code, 0);
  EXPECT_EQ(dumpDocument(*document), "#document\n  first\n");

  // A second load replaces the first tree; a failed one leaves none.
  ASSERT_EQ(document->load(pathVariant(dir.write("b.xml", "<second/>")), &success), kOk);
  EXPECT_EQ(dumpDocument(*document), "#document\n  second\n");
  ASSERT_EQ(document->load(pathVariant(dir.write("c.xml", "<broken>")), &success), kOk);
  EXPECT_FALSE(success);
  EXPECT_LT(document->queryNode(&node), 0);
}

// The stop check of the test below: counts its calls and says stop from the
// call stopAtCall on (0: never).
int stopCalls = 0;
int stopAtCall = 0;
bool countedStop() { return stopAtCall != 0 && ++stopCalls >= stopAtCall; }
bool countedGoOn() {
  ++stopCalls;
  return false;
}

// A stop check is asked before the file is opened and again for every MiB
// read, by either parser; once it says stop, the load ends there with
// kXmlLoadStopped and no tree, and a plain document is not read again by
// the other parser.
TEST(XmlDomLoad, AStopCheckEndsTheLoadPartWay) {
  ScratchDir dir;
  std::string rows;
  while (rows.size() < (3u << 20)) rows += "<row n=\"1\">0.25 0.5 0.75</row>\n";
  const struct {
    const char* name;
    std::string bytes;
  } documents[] = {
      {"plain", "<m>" + rows + "</m>"},                    // libxml2's
      {"typed", "<!DOCTYPE m><m>" + rows + "</m>"},        // expat's
  };
  for (const auto& d : documents) {
    SCOPED_TRACE(d.name);
    const std::string path = dir.write(std::string(d.name) + ".xml", d.bytes);
    std::unique_ptr<Document> document;
    ASSERT_EQ(createDocument(&document), kOk);
    bool success = false;

    document->setStopCheck(countedGoOn);
    stopCalls = 0;
    ASSERT_EQ(document->load(pathVariant(path), &success), kOk);
    EXPECT_TRUE(success);
    const int callsForWholeFile = stopCalls;
    EXPECT_GE(callsForWholeFile, 4);  // before the open, and for each of 3 MiB

    for (int at : {1, 3}) {
      SCOPED_TRACE(at);
      document->setStopCheck(countedStop);
      stopCalls = 0;
      stopAtCall = at;
      ASSERT_EQ(document->load(pathVariant(path), &success), kOk);
      EXPECT_FALSE(success);
      EXPECT_EQ(stopCalls, at) << "asked again after it said stop";
      const ErrorFields error = parseErrorOf(*document);
      EXPECT_EQ(error.code, kXmlLoadStopped);
      EXPECT_EQ(error.reason, "The load was stopped before the end of the document\n");
      EXPECT_EQ(error.line, 0);
      const Node* node = nullptr;
      EXPECT_LT(document->queryNode(&node), 0);
    }
    stopAtCall = 0;
    document->setStopCheck(nullptr);
    ASSERT_EQ(document->load(pathVariant(path), &success), kOk);
    EXPECT_TRUE(success);
  }
}

// Parsers are kept from one document to the next: what a document gives
// must not depend on what was loaded before it, whether that parsed, failed,
// was left to the other parser or filled the parser's dictionary.
TEST(XmlDomLoad, ResultsDoNotDependOnTheDocumentsBefore) {
  ScratchDir dir;
  std::string manyNames = "<r>";
  for (int i = 0; i < 5000; ++i) manyNames += "<n" + std::to_string(i) + "/>";
  manyNames += "</r>";
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  const std::pair<const char*, std::string> documents[] = {
      {"plain", "<?xml version='1.0'?><model a='1'><b>text &amp; more</b><c/></model>"},
      {"other", "<r x='&#38;'><b>other names</b><d e='f'/></r>"},
      {"malformed", "<model><b></c></model>"},
      {"entity", "<r>&undeclared;</r>"},
      {"deep", deep},
      {"truncated", "<r><b>cut"},
      {"many names", manyNames},
  };
  auto outcome = [&](const std::string& name, const std::string& bytes) {
    Loaded loaded = loadPath(dir.write(name + ".xml", bytes));
    const ErrorFields error = parseErrorOf(*loaded.document);
    return std::to_string(error.code) + " " + error.reason + std::to_string(error.line) + ":" +
           std::to_string(error.linepos) + "\n" +
           (loaded.success ? dumpDocument(*loaded.document) : "no tree");
  };
  std::vector<std::string> first;
  for (const auto& [name, bytes] : documents) first.push_back(outcome(name, bytes));
  for (const auto& [before, beforeBytes] : documents) {
    for (size_t i = 0; i < std::size(documents); ++i) {
      outcome(before, beforeBytes);
      EXPECT_EQ(outcome(documents[i].first, documents[i].second), first[i])
          << documents[i].first << " after " << before;
    }
  }
}

TEST(XmlDomLoad, JoinsLongTextAcrossReadsAndStorageChunks) {
  // Longer than one read of the file and than one chunk of string storage,
  // and delivered by expat in many pieces around the references.
  ScratchDir dir;
  std::string xml = "<r><a>short</a><t>";
  std::u16string expected;
  for (int i = 0; i < 150000; ++i) {
    xml += "abcdefgh&amp;";
    expected += u"abcdefgh&";
  }
  xml += "</t><b>after</b></r>";
  Loaded loaded = loadPath(dir.write("long.xml", xml));
  ASSERT_TRUE(loaded.success);
  const Node* node = nullptr;
  loaded.document->queryNode(&node);
  node->getFirstChild(&node);   // r
  node->getFirstChild(&node);   // a
  node->getNextSibling(&node);  // t
  const Node* text = nullptr;
  ASSERT_EQ(node->getFirstChild(&text), kOk);
  Variant value;
  text->getNodeValue(&value);
  EXPECT_EQ(value.bstr, expected);
  EXPECT_EQ(text->getNextSibling(&text), kFalse);
  // The texts stored before and after it are intact.
  const std::string dumped = dumpDocument(*loaded.document);
  EXPECT_TRUE(dumped.starts_with("#document\n  r\n    a\n      #text=short\n    t\n"));
  EXPECT_TRUE(dumped.ends_with("\n    b\n      #text=after\n"));
}

TEST(XmlDomLoad, ReadsEachSupportedEncoding) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;  // the root element's text
  };
  const Case cases[] = {
      {"utf8", "<?xml version='1.0' encoding='UTF-8'?><r>\xC3\xA9\xE2\x82\xAC</r>",
       u"\u00E9\u20AC"},
      {"utf8-bom", "\xEF\xBB\xBF<r>\xE4\xB8\x80</r>", u"\u4E00"},
      {"utf16le", utf16(u"<r>\u00E9\u4E00</r>", false), u"\u00E9\u4E00"},
      {"utf16be", utf16(u"<?xml version='1.0' encoding='UTF-16'?><r>\u4E00</r>", true), u"\u4E00"},
      {"ascii", "<?xml version='1.0' encoding='US-ASCII'?><r>plain</r>", u"plain"},
      {"latin1", "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xE9\x80</r>", u"\u00E9\u0080"},
      {"cp1252", "<?xml version='1.0' encoding='windows-1252'?><r>\x80\xE9\x8A\x81</r>",
       u"\u20AC\u00E9\u0160\u0081"},
      // The code page's own table under any spelling of its name, undefined
      // bytes included.
      {"cp1252-upper", "<?xml version='1.0' encoding='CP1252'?><r>\x8D\x9F</r>", u"\u008D\u0178"},
      // Other single-byte code pages, by the C library's tables.
      {"latin1-alias", "<?xml version='1.0' encoding='latin1'?><r>\xE9\x80</r>", u"\u00E9\u0080"},
      {"latin9", "<?xml version='1.0' encoding='ISO-8859-15'?><r>\xA4\xBD</r>", u"\u20AC\u0153"},
      {"cp1250", "<?xml version='1.0' encoding='windows-1250'?><r>\x8A\xA3\xB9</r>",
       u"\u0160\u0141\u0105"},
      {"koi8r", "<?xml version='1.0' encoding='KOI8-R'?><r a='\xC1'>\xD2\xC9\xD3\xCB</r>",
       u"\u0440\u0438\u0441\u043A"},
      {"cp437", "<?xml version='1.0' encoding='IBM437'?><r>\x82\xE1</r>", u"\u00E9\u00DF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded loaded = loadPath(dir.write(std::string(c.name) + ".xml", c.bytes));
    ASSERT_TRUE(loaded.success) << parseErrorOf(*loaded.document).reason;
    const Node* node = nullptr;
    loaded.document->queryNode(&node);
    node->getFirstChild(&node);
    if (node->nodeType() == NodeType::ProcessingInstruction) node->getNextSibling(&node);
    ASSERT_EQ(node->getFirstChild(&node), kOk);
    Variant value;
    node->getNodeValue(&value);
    EXPECT_EQ(value.bstr, c.text);
  }
}

TEST(XmlDomLoad, RefusesEncodingsItCannotRead) {
  ScratchDir dir;
  struct Case {
    const char* encoding;
    const char* reason;  // null: expat's own words
  };
  const char* unknown =
      "\": a document is read as UTF-8, UTF-16 or a single-byte code page built on ASCII\n";
  const Case cases[] = {
      {"x-orvend-7", unknown},        // known to no one
      {"Shift_JIS", unknown},         // a byte may start a longer sequence
      {"UTF-7", unknown},             // a byte may only shift the state
      {"IBM037", unknown},            // EBCDIC: '<' is not where ASCII has it
      {"latin1//TRANSLIT", nullptr},  // not an encoding name at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    Loaded loaded = loadPath(dir.write(
        "e.xml", std::string("<?xml version='1.0' encoding='") + c.encoding + "'?>\n<r/>"));
    EXPECT_FALSE(loaded.success);
    ErrorFields error = parseErrorOf(*loaded.document);
    EXPECT_EQ(error.line, 1);
    if (c.reason != nullptr) {
      EXPECT_EQ(error.code, kXmlSyntaxBase + 18);  // expat: unknown encoding
      EXPECT_EQ(error.reason, std::string("Unknown encoding \"") + c.encoding + c.reason);
    }
  }
  // A byte the declared code page leaves undefined is a malformed document.
  Loaded undefinedByte =
      loadPath(dir.write("g.xml", "<?xml version='1.0' encoding='ISO-8859-7'?>\n<r>\xAE</r>"));
  EXPECT_FALSE(undefinedByte.success);
  EXPECT_EQ(parseErrorOf(*undefinedByte.document).line, 2);
}

TEST(XmlDomSafety, NeverReadsOutsideTheFile) {
  ScratchDir dir;
  dir.write("secret.txt", "SECRET");
  // If this DTD were read, the root would gain an attribute.
  dir.write("model.dtd", "<!ATTLIST r extra CDATA 'FROMDTD'>");

  Loaded external =
      loadPath(dir.write("ext.xml", "<!DOCTYPE r [<!ENTITY s SYSTEM 'secret.txt'>]>\n<r>&s;</r>"));
  EXPECT_FALSE(external.success);
  ErrorFields error = parseErrorOf(*external.document);
  EXPECT_EQ(error.code, kXmlExternalEntity);
  EXPECT_EQ(error.reason,
            "The document refers to the external entity \"secret.txt\", which is never read\n");
  EXPECT_EQ(error.line, 2);

  Loaded dtd = loadPath(dir.write("dtd.xml", "<!DOCTYPE r SYSTEM 'model.dtd'><r/>"));
  ASSERT_TRUE(dtd.success);
  EXPECT_EQ(dumpDocument(*dtd.document), "#document\n  r\n  r\n");

  // An external parameter entity is not read either, and an entity whose
  // declaration could only lie in what was not read is refused rather than
  // silently dropped.
  Loaded parameter =
      loadPath(dir.write("p.xml", "<!DOCTYPE r [<!ENTITY % e SYSTEM 'model.dtd'> %e;]><r/>"));
  ASSERT_TRUE(parameter.success);
  EXPECT_EQ(dumpDocument(*parameter.document), "#document\n  r\n  r\n");
  Loaded undeclared = loadPath(dir.write("u.xml", "<!DOCTYPE r SYSTEM 'model.dtd'><r>&x;</r>"));
  EXPECT_FALSE(undeclared.success);
  error = parseErrorOf(*undeclared.document);
  EXPECT_EQ(error.code, kXmlExternalEntity);
  EXPECT_EQ(error.reason,
            "The entity \"x\" is not declared in the document; external declarations are never "
            "read\n");
}

// Where the document is not standalone and has an external subset or a
// parameter entity (neither read), expat itself would let a reference to an
// undeclared entity in an attribute vanish; the load stops instead, as for
// one in text, pointing at the reference.
TEST(XmlDomSafety, RefusesAttributeReferencesItCannotResolve) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string xml;
    const char* entity;     // null: the document loads
    int32_t line, linepos;  // linepos 0: not checked
  };
  const std::string ext = "<!DOCTYPE r SYSTEM 'none.dtd'";
  const Case cases[] = {
      {"external subset", ext + ">\n<r t='Risk &unread; score'/>", "unread", 2, 12},
      {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM 'none.dtd'> %p;]><r t='&s;'/>", "s", 1,
       57},
      {"UTF-16", utf16(u"<!DOCTYPE r SYSTEM 'none.dtd'><r t='\u00E9 &u;'/>", true), "u", 1, 0},
      {"second attribute, later line", ext + "><r a='1'\r\n  b=\"x&amp;&#38;&y;\"/>", "y", 2, 17},
      {"through an internal entity", ext + " [<!ENTITY e 'a &u; b'>]><r t='&e;'/>", "u", 1, 61},
      {"element from an internal entity", ext + " [<!ENTITY e \"<q t='&u;'/>\">]><r>&e;</r>", "u",
       1, 0},
      // A default value the internal subset declares, read before the
      // element: in one piece, and in pieces (a long UTF-16 token; expat
      // counts the byte order mark as line 1's first character).
      {"default value", ext + " [<!ATTLIST r a CDATA #IMPLIED\n t CDATA 'Risk &u; score'>]><r/>",
       "u", 2, 16},
      {"long default value",
       utf16(u"<!DOCTYPE r SYSTEM 'none.dtd' [<!ATTLIST r t CDATA \"" +
                 std::u16string(3000, u'\u00E9') + u"&u;\">]><r/>",
             false),
       "u", 1, 3054},
      // Declared and predefined references are read as usual.
      {"declared", ext + " [<!ENTITY d 'D'>]><r t='&d;&amp;&lt;&#65;'>&d;</r>", nullptr, 0, 0},
      {"declared, in a default value",
       ext + " [<!ENTITY d 'D'><!ATTLIST r t CDATA \"&d;&amp;&lt;&#65;\">]><r>&d;</r>", nullptr, 0,
       0},
      // Without anything unread, expat refuses the reference itself.
      {"standalone", "<!DOCTYPE r [<!ENTITY d 'D'>]><r t='&x;'/>", "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded loaded = loadPath(dir.write("a.xml", c.xml));
    ErrorFields error = parseErrorOf(*loaded.document);
    if (c.entity == nullptr) {
      ASSERT_TRUE(loaded.success) << error.reason;
      EXPECT_NE(dumpDocument(*loaded.document).find("@t=D&<A\n    #text=D\n"), std::string::npos)
          << dumpDocument(*loaded.document);
      continue;
    }
    EXPECT_FALSE(loaded.success);
    if (*c.entity != 0) {
      EXPECT_EQ(error.code, kXmlExternalEntity);
      EXPECT_EQ(error.reason, std::string("The entity \"") + c.entity +
                                  "\" is not declared in the document; external declarations "
                                  "are never read\n");
    }
    EXPECT_EQ(error.line, c.line);
    if (c.linepos > 0) {
      EXPECT_EQ(error.linepos, c.linepos);
    }
  }
}

std::string nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<e>";
  for (int i = 0; i < depth; ++i) xml += "</e>";
  return xml;
}

TEST(XmlDomSafety, RefusesNestingDeeperThanTheLimit) {
  ScratchDir dir;
  EXPECT_TRUE(loadPath(dir.write("ok.xml", nested(kMaxDepth))).success);
  // The refused element may be empty: expat still reports its end.
  std::string emptyInnermost;
  for (int i = 0; i < kMaxDepth; ++i) emptyInnermost += "<e>";
  emptyInnermost += "<e/>";
  for (int i = 0; i < kMaxDepth; ++i) emptyInnermost += "</e>";
  for (const std::string& deep : {nested(300), emptyInnermost}) {
    Loaded loaded = loadPath(dir.write("deep.xml", deep));
    EXPECT_FALSE(loaded.success);
    ErrorFields error = parseErrorOf(*loaded.document);
    EXPECT_EQ(error.code, kXmlTooDeep);
    EXPECT_EQ(error.reason, "Elements are nested deeper than 256 levels\n");
    EXPECT_EQ(error.line, 1);
    EXPECT_EQ(error.linepos, 3 * kMaxDepth + 1);
  }
}

TEST(XmlDomSafety, RefusesEntityExpansionBombs) {
  ScratchDir dir;
  std::string laughs = "<!DOCTYPE r [<!ENTITY l0 'lol'>";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "'>";
  }
  laughs += "]><r>&l9;</r>";
  // One large entity used many times: quadratic rather than exponential.
  std::string quadratic = "<!DOCTYPE r [<!ENTITY big '" + std::string(100000, 'x') + "'>]><r>";
  for (int i = 0; i < 20000; ++i) quadratic += "&big;";
  quadratic += "</r>";

  for (const std::string& bomb : {laughs, quadratic}) {
    Loaded loaded = loadPath(dir.write("bomb.xml", bomb));
    EXPECT_FALSE(loaded.success);
    EXPECT_EQ(parseErrorOf(*loaded.document).code,
              kXmlSyntaxBase + 43);  // expat: amplification limit breached
  }
}

}  // namespace
