// The small readers through which the walks see names, attributes and texts.
#include <gtest/gtest.h>

#include <memory>

#include "ReaderTestSupport.h"
#include "reader/DomText.h"
#include "xmldom/XmlDom.h"

namespace orvend::test {
namespace {

class ReadersTest : public ReaderTest {
 protected:
  // Loads xml and returns its root element.
  const xmldom::Node& rootOf(const std::string& xml) {
    std::string path = writeFile("doc.xml", xml);
    EXPECT_EQ(xmldom::createDocument(&document_), xmldom::kOk);
    bool parsed = false;
    xmldom::Variant source{xmldom::VarType::BStr, toWideString(path)};
    EXPECT_EQ(document_->load(source, &parsed), xmldom::kOk);
    EXPECT_TRUE(parsed) << xml;
    const xmldom::Node* node = nullptr;
    EXPECT_EQ(document_->queryNode(&node), xmldom::kOk);
    EXPECT_EQ(node->getFirstChild(&node), xmldom::kOk);
    while (node->nodeType() != xmldom::NodeType::Element) node->getNextSibling(&node);
    return *node;
  }

  std::unique_ptr<xmldom::Document> document_;
};

TEST_F(ReadersTest, AttributesEndAsTheLastOnes) {
  std::string name = "keep-name", value = "keep-value";
  readAttributes(rootOf("<e first='1' second='two'/>"), &name, &value);
  EXPECT_EQ(name, "second");
  EXPECT_EQ(value, "two");

  name = "keep-name", value = "keep-value";
  readAttributes(rootOf("<e>text</e>"), &name, &value);
  EXPECT_EQ(name, "keep-name");
  EXPECT_EQ(value, "keep-value");
}

TEST_F(ReadersTest, FirstChildTextReadsOnlyAStringFirstChild) {
  struct Case {
    const char* xml;
    const char* expected;
  } cases[] = {
      {"<e>plain</e>", "plain"},
      {"<e><!--note-->after</e>", "note"},
      {"<e><![CDATA[a<b]]></e>", "a<b"},
      {"<e>a<b/>c</e>", "a"},           // whatever follows a nested element is not seen
      {"<e><b>inner</b></e>", "keep"},  // an element first child leaves it
      {"<e/>", "keep"},                 // so does no child at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    std::string value = "keep";
    readFirstChildText(rootOf(c.xml), &value);
    EXPECT_EQ(value, c.expected);
  }
}

TEST_F(ReadersTest, ConversionsUseWindows1252) {
  // The document's strings are UTF-8: a character beyond the BMP is one '?'.
  std::string text = "old";
  toNarrowText("Gr\u00f6\u00dfe \u20ac \u4e2d \U0001F600", &text);
  EXPECT_EQ(text,
            "Gr\xf6\xdf"
            "e \x80 ? ?");
  EXPECT_EQ(toWideString("Gr\xf6\xdf"
                         "e \x80"),
            u"Gr\u00f6\u00dfe \u20ac");
}

}  // namespace
}  // namespace orvend::test
