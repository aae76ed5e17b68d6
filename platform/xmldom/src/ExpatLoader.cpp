// The tree expat's events build (TreeShape.h: the shape of every loaded
// document), with the XML declaration as a processing instruction named
// "xml" and the document type as a childless node.
//
// Nothing outside the file is ever read: external DTDs and parameter entities
// are not parsed, and a reference to an external entity stops the load. So
// does a reference to an entity whose declaration could only lie in what was
// not read, in text, in attribute values and in the default values the
// internal subset declares alike: expat would drop it.
#include "ExpatLoader.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ByteEncodings.h"
#include "TreeShape.h"
#include "codepage/CodePage.h"
#include "posixio/PosixIo.h"

namespace xmldom {
namespace {

static_assert(sizeof(XML_Char) == sizeof(char), "expat must be its UTF-8 build");

// The file is read in chunks of its own size plus one byte (so that the
// second read meets the end), between these bounds: expat's buffer for a
// 2 KB document need not be a megabyte, which costs more than its parse.
constexpr int kReadChunk = 1 << 20;
constexpr int kSmallestReadChunk = 16 * 1024;

int readChunkFor(off_t fileSize) {
  if (fileSize >= kReadChunk) return kReadChunk;
  return fileSize < kSmallestReadChunk ? kSmallestReadChunk : static_cast<int>(fileSize) + 1;
}

// Appends expat's UTF-8 text to a component string.
void appendUnits(WString* out, const XML_Char* text) {
  WString wide;
  if (codepage::utf8ToWide(text, &wide)) out->append(wide);
}

int32_t clampToInt32(XML_Size value) {
  return value > static_cast<XML_Size>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

class TreeBuilder {
 public:
  TreeBuilder(XML_Parser parser, NodeArena* nodes, StringArena* strings, PositionMap* positions)
      : parser_(parser),
        shape_(nodes, strings, onTooLong, this),
        strings_(strings),
        positions_(positions) {}

  // Creates the document node and hooks the handlers. Returns null when
  // memory runs out.
  NodeImpl* start();
  // The failure a handler stopped the parser for, if any.
  const LoadFailure& stopReason() const { return stop_; }
  bool stopped() const { return stop_.code != 0; }
  // The encoding the document declared when expat asked for its table;
  // empty when it did not ask.
  const WString& unknownEncoding() const { return unknownEncoding_; }

  static int onUnknownEncoding(void* data, const XML_Char* name, XML_Encoding* info);

 private:
  static TreeBuilder* self(void* userData) { return static_cast<TreeBuilder*>(userData); }

  // Runs one event; memory exhaustion stops the parser instead of unwinding
  // through expat's C frames.
  template <typename Event>
  static void guarded(void* userData, Event&& event) {
    TreeBuilder* builder = self(userData);
    // Expat may still deliver an event or two after the parser was stopped
    // (the end of an empty element refused at its start, for one).
    if (builder->stopped()) return;
    try {
      event(builder);
    } catch (const std::bad_alloc&) {
      builder->stop(kXmlNoMemory, u"There is not enough memory to load the document\n");
    }
  }

  static void onXmlDecl(void* data, const XML_Char* version, const XML_Char* encoding,
                        int standalone);
  static void onStartDoctype(void* data, const XML_Char* name, const XML_Char* systemId,
                             const XML_Char*, int);
  static void onEndDoctype(void* data);
  static void onStartElement(void* data, const XML_Char* name, const XML_Char** attributes);
  static void onEndElement(void* data, const XML_Char* name);
  static void onCharacterData(void* data, const XML_Char* text, int length);
  static void onStartCData(void* data);
  static void onEndCData(void* data);
  static void onComment(void* data, const XML_Char* text);
  static void onProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text);
  static int onExternalEntityRef(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                                 const XML_Char* systemId, const XML_Char* publicId);
  static void onSkippedEntity(void* data, const XML_Char* name, int isParameterEntity);
  static int onNotStandalone(void* data);
  static void onEntityDecl(void* data, const XML_Char* name, int isParameterEntity,
                           const XML_Char* value, int valueLength, const XML_Char* base,
                           const XML_Char* systemId, const XML_Char* publicId,
                           const XML_Char* notationName);
  static void onRawText(void* data, const XML_Char* text, int length);
  static void onSubsetText(void* data, const XML_Char* text, int length);
  static void onTooLong(void* data);

  void stop(int32_t code, WString reason);
  void stopAt(int32_t code, WString reason, int32_t line, int32_t linepos);
  size_t droppedReference(std::string_view text, int depth, WString* name) const;
  void refuseDroppedReferences();
  void checkSubsetToken(std::string_view token);
  std::string_view store(const XML_Char* text) { return shape_.store(text); }
  void startElement(const XML_Char* name, const XML_Char** attributes);

  XML_Parser parser_;
  TreeShape shape_;
  StringArena* strings_;
  PositionMap* positions_;  // null: not kept
  bool inDoctype_ = false;
  // The document is not standalone and has an external subset or parameter
  // entity references, neither of which is read: expat then drops a
  // reference to an undeclared entity in an attribute value without a word.
  bool referencesMayDrop_ = false;
  // The general entities the document declares, in the order expat honours
  // them (the first declaration of a name counts); an internal entity with
  // its replacement text, any other without.
  std::unordered_map<std::string, std::optional<std::string>> entities_;
  std::string raw_;  // the markup of the current event, as onRawText gathers it
  // The internal subset's markup as onSubsetText meets it: inside an ATTLIST
  // declaration, and the default value being gathered (open while quote_ is
  // its quotation mark), with the position of its first character.
  bool inAttlist_ = false;
  char quote_ = 0;
  std::string defaultValue_;
  int32_t defaultLine_ = 0;
  int32_t defaultLinepos_ = 0;
  WString unknownEncoding_;
  LoadFailure stop_;
};

NodeImpl* TreeBuilder::start() {
  try {
    NodeImpl* document = shape_.startDocument();
    XML_SetUserData(parser_, this);
    XML_SetXmlDeclHandler(parser_, onXmlDecl);
    XML_SetDoctypeDeclHandler(parser_, onStartDoctype, onEndDoctype);
    XML_SetElementHandler(parser_, onStartElement, onEndElement);
    XML_SetCharacterDataHandler(parser_, onCharacterData);
    XML_SetCdataSectionHandler(parser_, onStartCData, onEndCData);
    XML_SetCommentHandler(parser_, onComment);
    XML_SetProcessingInstructionHandler(parser_, onProcessingInstruction);
    XML_SetExternalEntityRefHandler(parser_, onExternalEntityRef);
    XML_SetSkippedEntityHandler(parser_, onSkippedEntity);
    XML_SetNotStandaloneHandler(parser_, onNotStandalone);
    XML_SetEntityDeclHandler(parser_, onEntityDecl);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    return document;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void TreeBuilder::stop(int32_t code, WString reason) {
  stopAt(code, std::move(reason), clampToInt32(XML_GetCurrentLineNumber(parser_)),
         clampToInt32(XML_GetCurrentColumnNumber(parser_) + 1));
}

void TreeBuilder::stopAt(int32_t code, WString reason, int32_t line, int32_t linepos) {
  if (stopped()) return;
  stop_.code = code;
  stop_.reason = std::move(reason);
  stop_.line = line;
  stop_.linepos = linepos;
  XML_StopParser(parser_, XML_FALSE);
}

void TreeBuilder::onTooLong(void* data) {
  self(data)->stop(kXmlNoMemory, u"A text of the document is too long to hold\n");
}

void TreeBuilder::onXmlDecl(void* data, const XML_Char* version, const XML_Char* encoding,
                            int standalone) {
  guarded(data, [&](TreeBuilder* b) { b->shape_.addDeclaration(version, encoding, standalone); });
}

void TreeBuilder::onStartDoctype(void* data, const XML_Char* name, const XML_Char* systemId,
                                 const XML_Char*, int) {
  guarded(data, [&](TreeBuilder* b) {
    b->shape_.addChild(NodeType::DocumentType, b->strings_->intern(name));
    b->inDoctype_ = true;
    // With an external subset, expat drops an undeclared reference in a
    // default value of the internal subset too; its markup is looked at.
    // (A standalone document's reference is expat's own error, first.)
    if (systemId != nullptr) XML_SetDefaultHandlerExpand(b->parser_, onSubsetText);
  });
}

void TreeBuilder::onEndDoctype(void* data) {
  guarded(data, [](TreeBuilder* b) {
    b->inDoctype_ = false;
    XML_SetDefaultHandlerExpand(b->parser_, nullptr);
  });
}

void TreeBuilder::onStartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  guarded(data, [&](TreeBuilder* b) { b->startElement(name, attributes); });
}

void TreeBuilder::startElement(const XML_Char* name, const XML_Char** attributes) {
  shape_.flushText();
  if (shape_.depth() > static_cast<size_t>(kMaxDepth)) {
    stop(kXmlTooDeep, sentence("Elements are nested deeper than 256 levels"));
    return;
  }
  uint32_t count = 0;
  while (attributes[2 * count] != nullptr) ++count;
  // The attributes follow their element in the arena.
  NodeImpl* element = shape_.nodes().allocateRun(1 + static_cast<size_t>(count));
  element->set(NodeType::Element, strings_->intern(name));
  element->setAttributeCount(count);
  bool preserve = shape_.preservesSpace();
  for (uint32_t i = 0; i < count; ++i) {
    const XML_Char* const* a = attributes + 2 * i;
    std::string_view value = store(a[1]);
    if (!shape_.fits(value)) return;
    element[1 + i].set(NodeType::Attribute, strings_->intern(a[0]), value);
    TreeShape::applySpaceAttribute(a[0], value, &preserve);
  }
  shape_.openElement(element, preserve);
  if (positions_ != nullptr) {
    // In a start handler expat's position is that of the tag's "<".
    (*positions_)[element] = {clampToInt32(XML_GetCurrentLineNumber(parser_)),
                              clampToInt32(XML_GetCurrentColumnNumber(parser_) + 1)};
  }
  if (count > 0 && referencesMayDrop_) refuseDroppedReferences();
}

void TreeBuilder::onEndElement(void* data, const XML_Char*) {
  guarded(data, [](TreeBuilder* b) { b->shape_.closeElement(); });
}

void TreeBuilder::onCharacterData(void* data, const XML_Char* text, int length) {
  guarded(data, [&](TreeBuilder* b) { b->shape_.appendText(text, static_cast<size_t>(length)); });
}

void TreeBuilder::onStartCData(void* data) {
  guarded(data, [](TreeBuilder* b) { b->shape_.startCData(); });
}

void TreeBuilder::onEndCData(void* data) {
  guarded(data, [](TreeBuilder* b) { b->shape_.endCData(); });
}

void TreeBuilder::onComment(void* data, const XML_Char* text) {
  guarded(data, [&](TreeBuilder* b) {
    if (b->inDoctype_) return;  // the document type has no children
    b->shape_.flushText();
    b->shape_.addChild(NodeType::Comment, &kCommentName, b->store(text));
  });
}

void TreeBuilder::onProcessingInstruction(void* data, const XML_Char* target,
                                          const XML_Char* text) {
  guarded(data, [&](TreeBuilder* b) {
    if (b->inDoctype_) return;
    b->shape_.flushText();
    const std::string_view* name = b->strings_->intern(target);
    b->shape_.addChild(NodeType::ProcessingInstruction, name, b->store(text));
  });
}

int TreeBuilder::onExternalEntityRef(XML_Parser parser, const XML_Char*, const XML_Char*,
                                     const XML_Char* systemId, const XML_Char*) {
  guarded(XML_GetUserData(parser), [&](TreeBuilder* b) {
    WString reason = u"The document refers to the external entity \"";
    if (systemId != nullptr) appendUnits(&reason, systemId);
    reason.append(u"\", which is never read\n");
    b->stop(kXmlExternalEntity, std::move(reason));
  });
  return XML_STATUS_ERROR;
}

WString undeclaredReason(const WString& entity, bool isParameterEntity) {
  WString reason = isParameterEntity ? u"The parameter entity \"%" : u"The entity \"";
  reason.append(entity);
  reason.append(u"\" is not declared in the document; external declarations are never read\n");
  return reason;
}

// Expat skips a reference to an entity it has no declaration for when the
// declaration may lie in an external DTD or parameter entity, which are never
// read; dropping the reference silently would lose text.
void TreeBuilder::onSkippedEntity(void* data, const XML_Char* name, int isParameterEntity) {
  guarded(data, [&](TreeBuilder* b) {
    WString entity;
    appendUnits(&entity, name);
    b->stop(kXmlExternalEntity, undeclaredReason(entity, isParameterEntity != 0));
  });
}

int TreeBuilder::onNotStandalone(void* data) {
  self(data)->referencesMayDrop_ = true;
  return XML_STATUS_OK;
}

void TreeBuilder::onEntityDecl(void* data, const XML_Char* name, int isParameterEntity,
                               const XML_Char* value, int valueLength, const XML_Char*,
                               const XML_Char*, const XML_Char*, const XML_Char*) {
  if (isParameterEntity) return;
  guarded(data, [&](TreeBuilder* b) {
    std::string key = name;
    std::optional<std::string> text;
    if (value != nullptr) text.emplace(value, value + valueLength);
    b->entities_.try_emplace(std::move(key), std::move(text));
  });
}

void TreeBuilder::onRawText(void* data, const XML_Char* text, int length) {
  guarded(data, [&](TreeBuilder* b) { b->raw_.append(text, text + length); });
}

// Where in text (markup or an entity's replacement text) the first reference
// to an entity that is not declared stands, also through the internal
// entities it refers to; npos when there is none. *name is that entity.
// Character references and the five predefined entities are always declared.
size_t TreeBuilder::droppedReference(std::string_view text, int depth, WString* name) const {
  static constexpr std::string_view kPredefined[] = {"amp", "lt", "gt", "quot", "apos"};
  for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    const size_t end = text.find(';', at);
    if (end == std::string_view::npos) break;
    const std::string_view entity = text.substr(at + 1, end - at - 1);
    if (entity.empty() || entity[0] == '#') continue;
    bool predefined = false;
    for (std::string_view p : kPredefined) predefined = predefined || entity == p;
    if (predefined) continue;
    const auto found = entities_.find(std::string(entity));
    if (found == entities_.end()) {
      name->clear();
      appendUnits(name, std::string(entity).c_str());
      return at;
    }
    // Expat refuses a recursive entity before this runs; the depth bound is
    // a second guard.
    if (found->second && depth < 64 &&
        droppedReference(*found->second, depth + 1, name) != std::string_view::npos) {
      return at;
    }
  }
  return std::string_view::npos;
}

// Moves a position at the start of markup to markup[at]: a line end is LF,
// CR LF or CR, and a position counts characters, not UTF-8 bytes.
void advancePosition(std::string_view markup, size_t at, int32_t* line, int32_t* linepos) {
  for (size_t i = 0; i < at; ++i) {
    const unsigned char c = static_cast<unsigned char>(markup[i]);
    if (c == '\n' || (c == '\r' && (i + 1 >= at || markup[i + 1] != '\n'))) {
      ++*line;
      *linepos = 1;
    } else if (c != '\r' && (c & 0xC0) != 0x80) {  // a character, not a continuation byte
      ++*linepos;
    }
  }
}

// Called from the handler of a start tag: looks at the tag's markup, which
// expat has already found well formed, and stops the load at the first
// reference expat would drop.
void TreeBuilder::refuseDroppedReferences() {
  // The position of the event's start, taken before the markup is read.
  int32_t line = clampToInt32(XML_GetCurrentLineNumber(parser_));
  int32_t linepos = clampToInt32(XML_GetCurrentColumnNumber(parser_) + 1);
  const bool inDocumentText = XML_GetCurrentByteCount(parser_) > 0;  // not inside an entity
  raw_.clear();
  XML_SetDefaultHandlerExpand(parser_, onRawText);
  XML_DefaultCurrent(parser_);
  XML_SetDefaultHandlerExpand(parser_, nullptr);
  WString entity;
  const size_t at = droppedReference(raw_, 0, &entity);
  if (at == std::string_view::npos) return;
  // Point at the reference itself. (Inside an entity's replacement text the
  // position stays expat's, which is near the entity's reference.)
  if (inDocumentText) advancePosition(raw_, at, &line, &linepos);
  stopAt(kXmlExternalEntity, undeclaredReason(entity, false), line, linepos);
}

// Expat hands the internal subset's markup that no other handler takes (all
// of an ATTLIST declaration) here token by token, a long token in pieces.
void TreeBuilder::onSubsetText(void* data, const XML_Char* text, int length) {
  guarded(data, [&](TreeBuilder* b) {
    b->checkSubsetToken(std::string_view(text, static_cast<size_t>(length)));
  });
}

// Gathers each default value of an ATTLIST declaration (the only quoted
// token one holds) and stops the load at the first reference in it that
// expat dropped. After a parameter entity reference expat processes no
// declaration, so the check ends there.
void TreeBuilder::checkSubsetToken(std::string_view token) {
  if (quote_ == 0) {
    if (token.empty()) return;
    if (token[0] == '%') {
      XML_SetDefaultHandlerExpand(parser_, nullptr);
      return;
    }
    if (token.substr(0, 2) == "<!" || token == ">") {
      inAttlist_ = token == "<!ATTLIST";
      return;
    }
    if (!inAttlist_ || (token[0] != '"' && token[0] != '\'')) return;
    quote_ = token[0];
    defaultLine_ = clampToInt32(XML_GetCurrentLineNumber(parser_));
    defaultLinepos_ = clampToInt32(XML_GetCurrentColumnNumber(parser_) + 1);
    defaultValue_.assign(token);
  } else {
    defaultValue_.append(token);
  }
  if (defaultValue_.find(quote_, 1) == std::string::npos) return;  // more pieces to come
  quote_ = 0;
  WString entity;
  const size_t at = droppedReference(defaultValue_, 0, &entity);
  if (at == std::string_view::npos) return;
  advancePosition(defaultValue_, at, &defaultLine_, &defaultLinepos_);
  stopAt(kXmlExternalEntity, undeclaredReason(entity, false), defaultLine_, defaultLinepos_);
}

// An encoding expat does not know itself, if it is a single-byte code page.
int TreeBuilder::onUnknownEncoding(void* data, const XML_Char* name, XML_Encoding* info) {
  const ByteTable* table = nullptr;
  try {
    WString& encoding = static_cast<TreeBuilder*>(data)->unknownEncoding_;
    encoding.clear();
    appendUnits(&encoding, name);
    table = byteEncodingTable(encoding);
  } catch (const std::bad_alloc&) {
    // Reported as an unknown encoding: nothing may unwind through expat.
  }
  if (table == nullptr) return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b) info->map[b] = (*table)[b];
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

void failFromExpat(LoadFailure* failure, XML_Parser parser, const TreeBuilder& builder) {
  XML_Error error = XML_GetErrorCode(parser);
  const XML_LChar* message = XML_ErrorString(error);
  failure->code = kXmlSyntaxBase + static_cast<int32_t>(error);
  if (error == XML_ERROR_UNKNOWN_ENCODING && !builder.unknownEncoding().empty()) {
    // No table, or one that moves the characters of XML's own syntax away
    // from where ASCII has them (EBCDIC), which expat refuses.
    failure->reason = u"Unknown encoding \"" + builder.unknownEncoding() +
                      u"\": a document is read as UTF-8, UTF-16 or a single-byte code page "
                      u"built on ASCII\n";
  } else {
    failure->reason = sentence(message != nullptr ? message : "the document is not well formed");
  }
  failure->line = clampToInt32(XML_GetCurrentLineNumber(parser));
  failure->linepos = clampToInt32(XML_GetCurrentColumnNumber(parser) + 1);
}

// Feeds the file to the parser in chunks read straight into expat's
// buffer, asking stop before each. Returns true when the whole file parsed.
bool parseFile(int fd, int chunk, StopCheck stop, XML_Parser parser, const TreeBuilder& builder,
               LoadFailure* failure) {
  size_t total = 0;
  for (;;) {
    if (stopRequested(stop)) {
      failStopped(failure);
      return false;
    }
    void* buffer = XML_GetBuffer(parser, chunk);
    if (buffer == nullptr) {
      fail(failure, kXmlNoMemory, u"There is not enough memory to load the document\n");
      return false;
    }
    size_t n = 0;
    if (const posixio::Status status = posixio::readSome(fd, buffer, size_t(chunk), &n);
        !status.ok()) {
      failFromErrno(failure, kXmlReadFailed, "The file could not be read: ", status.code());
      return false;
    }
    total += n;
    if (n == 0 && total == 0) {
      fail(failure, kXmlEmptyDocument, u"The document is empty\n");
      return false;
    }
    if (XML_ParseBuffer(parser, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
      if (builder.stopped()) {
        *failure = builder.stopReason();
      } else {
        failFromExpat(failure, parser, builder);
      }
      return false;
    }
    if (n == 0) return true;
  }
}

}  // namespace

NodeImpl* buildWithExpat(int fd, off_t fileSize, StopCheck stop, NodeArena* nodes,
                         StringArena* strings, LoadFailure* failure, PositionMap* positions) {
  ParserPtr parser(XML_ParserCreate(nullptr));
  if (!parser) {
    fail(failure, kXmlNoMemory, u"There is not enough memory to load the document\n");
    return nullptr;
  }
  TreeBuilder builder(parser.get(), nodes, strings, positions);
  XML_SetUnknownEncodingHandler(parser.get(), TreeBuilder::onUnknownEncoding, &builder);
  NodeImpl* document = builder.start();
  if (document == nullptr) {
    fail(failure, kXmlNoMemory, u"There is not enough memory to load the document\n");
    return nullptr;
  }
  return parseFile(fd, readChunkFor(fileSize), stop, parser.get(), builder, failure) ? document
                                                                                    : nullptr;
}

}  // namespace xmldom
