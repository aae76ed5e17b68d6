// The tree of a plain document built from libxml2's SAX events (TreeShape.h:
// the shape of every loaded document), with the XML declaration as a
// processing instruction named "xml", as expat's loader gives it.
//
// libxml2 runs here through its first SAX interface, which like expat knows
// no namespaces and hands over every attribute as written, without entity
// substitution, without a DTD to load and without the network; a plain
// document declares no entity, so none is ever looked up. The builder
// stops, and leaves the document to expat, wherever the two parsers could
// tell the document differently: a NUL byte (where libxml2 may see the end
// of the document), an entity reference other than the five predefined
// ones, more than kMaxDepth levels, no memory.
#include "LibxmlLoader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "TreeShape.h"
#include "posixio/PosixIo.h"

namespace xmldom {
namespace {

std::string_view view(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

class TreeBuilder {
 public:
  TreeBuilder(NodeArena* nodes, StringArena* strings, PositionMap* positions)
      : shape_(nodes, strings, onTooLong, this), strings_(strings), positions_(positions) {}

  // Creates the document node and the declaration's node.
  NodeImpl* start(const XmlDeclaration& declaration);
  void attach(xmlParserCtxtPtr parser) { parser_ = parser; }
  bool stopped() const { return stopped_; }
  static void hook(xmlSAXHandler* sax);

 private:
  static TreeBuilder* self(void* userData) { return static_cast<TreeBuilder*>(userData); }

  // Runs one event; libxml2's C frames are never unwound through.
  template <typename Event>
  static void guarded(void* userData, Event&& event) {
    TreeBuilder* builder = self(userData);
    if (builder->stopped_) return;
    try {
      event(builder);
    } catch (const std::bad_alloc&) {
      builder->stop();
    }
  }

  static void onStartElement(void* data, const xmlChar* name, const xmlChar** attributes);
  static void onEndElement(void* data, const xmlChar*);
  static void onCharacters(void* data, const xmlChar* text, int length);
  static void onCData(void* data, const xmlChar* text, int length);
  static void onComment(void* data, const xmlChar* text);
  static void onProcessingInstruction(void* data, const xmlChar* target, const xmlChar* text);
  static void onReference(void* data, const xmlChar*);
  static void onError(void*, const char*, ...) {}  // the expat loader says what is wrong
  static void onTooLong(void* data) { self(data)->stop(); }

  void stop();
  // The stored name for text. libxml2 hands element and attribute names over
  // from its dictionary, the same pointer for each equal name: a small table
  // by pointer saves hashing the name again. A hit is still compared, so a
  // name that did not come from the dictionary is never mistaken.
  const std::string_view* name(const xmlChar* text) {
    const auto key = reinterpret_cast<uintptr_t>(text);
    NameSlot& slot = names_[(key >> 3 ^ key >> 11) % kNameSlots];
    if (slot.text == text && *slot.name == reinterpret_cast<const char*>(text)) return slot.name;
    slot.text = text;
    slot.name = strings_->intern(reinterpret_cast<const char*>(text));
    return slot.name;
  }
  std::string_view storeAttributeValue(std::string_view value);
  void startElement(const xmlChar* name, const xmlChar** attributes);
  Position startTagPosition() const;

  static constexpr size_t kNameSlots = 64;
  struct NameSlot {
    const xmlChar* text = nullptr;
    const std::string_view* name = nullptr;
  };

  xmlParserCtxtPtr parser_ = nullptr;
  NameSlot names_[kNameSlots] = {};
  TreeShape shape_;
  StringArena* strings_;
  PositionMap* positions_;  // null: not kept
  bool stopped_ = false;
};

void TreeBuilder::hook(xmlSAXHandler* sax) {
  std::memset(sax, 0, sizeof *sax);
  sax->initialized = 1;  // the first interface: no namespaces
  sax->startElement = onStartElement;
  sax->endElement = onEndElement;
  sax->characters = onCharacters;
  sax->ignorableWhitespace = onCharacters;
  sax->cdataBlock = onCData;
  sax->comment = onComment;
  sax->processingInstruction = onProcessingInstruction;
  sax->reference = onReference;
  sax->warning = onError;
  sax->error = onError;
  sax->fatalError = onError;
}

NodeImpl* TreeBuilder::start(const XmlDeclaration& declaration) {
  NodeImpl* document = shape_.startDocument();
  if (declaration.present) {
    shape_.addDeclaration(declaration.version.c_str(),
                          declaration.encoding.empty() ? nullptr : declaration.encoding.c_str(),
                          declaration.standalone);
  }
  return document;
}

void TreeBuilder::stop() {
  stopped_ = true;
  if (parser_ != nullptr) xmlStopParser(parser_);
}

// Without entity substitution libxml2 hands an attribute's ampersand (from
// "&amp;", "&#38;" or "&#x26;") over as "&#38;"; no other reference is left
// in a plain document's value.
std::string_view TreeBuilder::storeAttributeValue(std::string_view value) {
  strings_->begin();
  for (size_t at = value.find('&'); at != std::string_view::npos; at = value.find('&')) {
    strings_->append(value.substr(0, at));
    strings_->append("&");
    if (value.substr(at, 5) != "&#38;") {
      stop();
      break;
    }
    value.remove_prefix(at + 5);
  }
  strings_->append(value);
  return strings_->finish();
}

void TreeBuilder::onStartElement(void* data, const xmlChar* name, const xmlChar** attributes) {
  guarded(data, [&](TreeBuilder* b) { b->startElement(name, attributes); });
}

// attributes: name, value, name, value ... and a null; or null for none.
void TreeBuilder::startElement(const xmlChar* elementName, const xmlChar** attributes) {
  shape_.flushText();
  // expat reports the refusal where it meets it.
  if (shape_.depth() > static_cast<size_t>(kMaxDepth)) {
    stop();
    return;
  }
  uint32_t count = 0;
  while (attributes != nullptr && attributes[2 * count] != nullptr) ++count;
  // The attributes follow their element in the arena.
  NodeImpl* element = shape_.nodes().allocateRun(1 + static_cast<size_t>(count));
  element->set(NodeType::Element, name(elementName));
  element->setAttributeCount(count);
  bool preserve = shape_.preservesSpace();
  for (uint32_t i = 0; i < count; ++i) {
    const std::string_view* attributeName = name(attributes[2 * i]);
    const std::string_view value = storeAttributeValue(view(attributes[2 * i + 1]));
    if (stopped_) return;
    element[1 + i].set(NodeType::Attribute, attributeName, value);
    TreeShape::applySpaceAttribute(*attributeName, value, &preserve);
  }
  shape_.openElement(element, preserve);
  if (positions_ != nullptr) (*positions_)[element] = startTagPosition();
}

// Where the start tag libxml2 has just read begins. It tells the start
// handler where it stands, at the tag's end ("/>" or ">"), and still holds
// the tag: its "<" is the last one before (an attribute value holds none).
// The column counts characters, as expat's does.
Position TreeBuilder::startTagPosition() const {
  const xmlParserInputPtr in = parser_ != nullptr ? parser_->input : nullptr;
  if (in == nullptr || in->cur == nullptr || in->base == nullptr) return {};
  const xmlChar* at = in->cur;
  int32_t characters = 0;
  int32_t lineEnds = 0;
  while (at > in->base && *(at - 1) != '<') {
    --at;
    if (*at == '\n') ++lineEnds;
    if ((*at & 0xC0) != 0x80) ++characters;
  }
  if (at == in->base) return {};
  --at;  // the "<"
  ++characters;
  if (lineEnds == 0) return {in->line, in->col - characters};
  // A tag over several lines: its column from the line end before it.
  int32_t column = 1;
  for (const xmlChar* p = at; p > in->base && *(p - 1) != '\n'; --p) {
    if ((*(p - 1) & 0xC0) != 0x80) ++column;
  }
  return {in->line - lineEnds, column};
}

void TreeBuilder::onEndElement(void* data, const xmlChar*) {
  guarded(data, [](TreeBuilder* b) { b->shape_.closeElement(); });
}

void TreeBuilder::onCharacters(void* data, const xmlChar* text, int length) {
  guarded(data, [&](TreeBuilder* b) {
    b->shape_.appendText(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  });
}

// libxml2 hands a whole CDATA section over at once when it pulls the file.
void TreeBuilder::onCData(void* data, const xmlChar* text, int length) {
  guarded(data, [&](TreeBuilder* b) {
    b->shape_.startCData();
    b->shape_.appendText(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    b->shape_.endCData();
  });
}

void TreeBuilder::onComment(void* data, const xmlChar* text) {
  guarded(data, [&](TreeBuilder* b) {
    b->shape_.flushText();
    b->shape_.addChild(NodeType::Comment, &kCommentName, b->shape_.store(view(text)));
  });
}

void TreeBuilder::onProcessingInstruction(void* data, const xmlChar* target, const xmlChar* text) {
  guarded(data, [&](TreeBuilder* b) {
    b->shape_.flushText();
    const std::string_view* name = b->strings_->intern(reinterpret_cast<const char*>(target));
    b->shape_.addChild(NodeType::ProcessingInstruction, name,
                       b->shape_.store(text != nullptr ? view(text) : std::string_view()));
  });
}

void TreeBuilder::onReference(void* data, const xmlChar*) {
  guarded(data, [](TreeBuilder* b) { b->stop(); });
}

void initializeLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

struct ParserDeleter {
  void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};
using ParserPtr = std::unique_ptr<xmlParserCtxt, ParserDeleter>;

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_OLD10;

// Parses source with a new context, handed back in *parser. False when no
// context could be made.
bool parseWith(xmlSAXHandler* sax, TreeBuilder* builder, FileBlocks* source, ParserPtr* parser,
               bool* parsed) {
  parser->reset(xmlCreateIOParserCtxt(sax, builder, FileBlocks::read, nullptr, source,
                                      XML_CHAR_ENCODING_NONE));
  if (!*parser) return false;
  // XML_PARSE_OLD10: the names of XML 1.0 before its fifth edition, which
  // are the names expat knows.
  xmlCtxtUseOptions(parser->get(), kParseOptions);
  builder->attach(parser->get());
  *parsed = xmlParseDocument(parser->get()) == 0 && (*parser)->wellFormed != 0;
  return true;
}

}  // namespace

FileBlocks::FileBlocks(int fd, off_t fileSize, StopCheck stop, bool lineFeedsOnly)
    : fd_(fd), stop_(stop), lineFeedsOnly_(lineFeedsOnly) {
  // Blocks of the file's own size plus one byte, between these bounds; the
  // document's start (up to its root element) must lie in the first block.
  constexpr size_t kLargestBlock = 256 * 1024;
  constexpr size_t kSmallestBlock = 4 * 1024;
  const size_t wanted = static_cast<size_t>(fileSize) + 1;
  size_ = std::clamp(wanted, kSmallestBlock, kLargestBlock);
  block_ = std::make_unique_for_overwrite<char[]>(size_);
}

bool FileBlocks::fill() {
  if (stopRequested(stop_)) {
    stopped_ = true;
    return false;
  }
  size_t n = 0;
  if (!posixio::readSome(fd_, block_.get(), size_, &n).ok()) return false;
  begin_ = 0;
  end_ = n;
  if (lineFeedsOnly_) {
    // A carriage return at the block's end counts as a lone one.
    for (const char* cr = static_cast<const char*>(std::memchr(block_.get(), '\r', end_));
         cr != nullptr;
         cr = static_cast<const char*>(std::memchr(cr + 1, '\r', block_.get() + end_ - cr - 1))) {
      if (cr + 1 == block_.get() + end_ || cr[1] != '\n') return false;
    }
  }
  if (std::memchr(block_.get(), 0, end_) != nullptr) return false;
  // The '=' of each stretch between two '>': a '>' inside an attribute's
  // value only makes the count smaller, and a '=' in a text larger, which
  // costs that file expat's pace, no more.
  const char* at = block_.get();
  const char* const end = at + end_;
  while (at < end) {
    const char* close = static_cast<const char*>(std::memchr(at, '>', size_t(end - at)));
    const char* stretchEnd = close != nullptr ? close : end;
    equalsInTag_ += size_t(std::count(at, stretchEnd, '='));
    if (equalsInTag_ > kMostEqualsInATag) return false;
    if (close == nullptr) break;
    equalsInTag_ = 0;
    at = close + 1;
  }
  return true;
}

int FileBlocks::read(void* context, char* buffer, int length) {
  FileBlocks& self = *static_cast<FileBlocks*>(context);
  if (self.begin_ == self.end_ && !self.fill()) {
    self.failed_ = true;
    return -1;
  }
  const size_t n = std::min(static_cast<size_t>(length), self.end_ - self.begin_);
  std::memcpy(buffer, self.block_.get() + self.begin_, n);
  self.begin_ += n;
  return static_cast<int>(n);
}

NodeImpl* buildPlainDocument(FileBlocks* source, const XmlDeclaration& declaration,
                             NodeArena* nodes, StringArena* strings, bool* stopped,
                             PositionMap* positions) {
  *stopped = false;
  try {
    initializeLibxml();
    TreeBuilder builder(nodes, strings, positions);
    NodeImpl* document = builder.start(declaration);
    xmlSAXHandler sax;
    TreeBuilder::hook(&sax);
    ParserPtr parser;
    bool parsed = false;
    if (!parseWith(&sax, &builder, source, &parser, &parsed)) return nullptr;
    builder.attach(nullptr);
    *stopped = source->stopped();
    if (!parsed || builder.stopped() || source->failed()) return nullptr;
    return document;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace xmldom
