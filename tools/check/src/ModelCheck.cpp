#include "check/ModelCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "check/NearestName.h"
#include "check/NumberText.h"
#include "codepage/CodePage.h"
#include "handheld/Packers.h"
#include "jsonerror/TerminalColour.h"
#include "palm/SyncManager.h"
#include "posixio/PosixIo.h"
#include "reader/DocumentLoader.h"
#include "reader/DomText.h"
#include "reader/ModelElements.h"
#include "reader/WalkObserver.h"
#include "transfer/ModelList.h"
#include "transfer/ModelRefusal.h"
#include "transfer/ModelTables.h"
#include "xmldom/EncodingHint.h"
#include "xmldom/XmlDom.h"

namespace check {

std::string_view severityWord(Severity severity) {
  switch (severity) {
    case Severity::Note:
      return "note";
    case Severity::Warning:
      return "warning";
    case Severity::Error:
      return "error";
  }
  return "error";
}

std::string findingLine(const Finding& f, bool colour) {
  std::string line = f.file + ":";
  if (f.line > 0) line += std::to_string(f.line) + ":";
  if (f.line > 0 && f.column > 0) line += std::to_string(f.column) + ":";
  line += " ";
  const jsonerror::Paint paint = f.severity == Severity::Error     ? jsonerror::Paint::Error
                                 : f.severity == Severity::Warning ? jsonerror::Paint::Warning
                                                                   : jsonerror::Paint::Note;
  line += jsonerror::painted(std::string(severityWord(f.severity)) + ":", paint, colour);
  return line + " " + f.message + " [" + f.code + "]";
}

namespace {

using orvend::WalkPart;
using xmldom::Node;
using xmldom::NodeType;

// The most characters a value list's values or encoding text was made for.
constexpr size_t kMaxListText = 999;

std::string shown(std::string_view ansi) { return codepage::ansiToUtf8(ansi); }
std::string shownText(const orvend::Text& ansi) { return ansi ? shown(std::string_view(*ansi)) : std::string(); }
std::string quote(std::string_view utf8) { return "'" + std::string(utf8) + "'"; }

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(';', start);
    out.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isBlankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), isXmlSpace);
}

// True when text reads as a whole number of 0 to 65535: digits, with
// blanks around them at most, which the reader takes unchanged.
bool isWholeNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && isXmlSpace(text[at])) ++at;
  size_t digits = 0;
  unsigned long value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (value <= 65535) value = value * 10 + static_cast<unsigned>(text[at] - '0');
    ++at;
    ++digits;
  }
  while (at < text.size() && isXmlSpace(text[at])) ++at;
  return digits > 0 && at == text.size() && value <= 65535;
}

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The elements whose text the walks store (the first child's value), as
// the reader's own tables say.
bool readsText(WalkPart part, std::string_view keyword) {
  return part == WalkPart::Variable ? orvend::variableElementReads(keyword).text
                                    : orvend::modelElementReads(keyword).text;
}

// The elements whose text the walk reads into the place that holds their
// last attribute's name: without a text of their own, they store that name.
bool storesAttributeName(std::string_view keyword) {
  return keyword == "page" || keyword == "row" || keyword == "beta";
}

// Whether the reader takes node's text from its first child: one whose
// value is a string (text, CDATA, a comment, a processing instruction).
bool hasOwnText(const Node& node) {
  const Node* first = nullptr;
  if (node.getFirstChild(&first) != xmldom::kOk || first == nullptr) return false;
  const NodeType t = first->nodeType();
  return t == NodeType::Text || t == NodeType::CData || t == NodeType::Comment ||
         t == NodeType::ProcessingInstruction;
}

// The UTF-8 text the reader takes of node (its first child's value), or
// empty.
std::string_view ownText(const Node& node) {
  const Node* first = nullptr;
  if (!hasOwnText(node) || node.getFirstChild(&first) != xmldom::kOk) return {};
  return first->nodeValueView();
}

// The elements whose last attribute the model walk reads.
bool readsAttribute(std::string_view keyword) {
  return orvend::modelElementReads(keyword).lastAttribute;
}

// The words of a code table (the variable's "type" and "input" words).
template <size_t N>
std::vector<std::string_view> wordsOf(const orvend::CodeWord (&table)[N]) {
  std::vector<std::string_view> words;
  for (const orvend::CodeWord& entry : table) words.push_back(entry.word);
  return words;
}

// Records what the reader's walks reached, in their order.
class WalkRecorder final : public orvend::WalkObserver {
 public:
  struct Visit {
    WalkPart part;
    const Node* node;
    std::string_view keyword;
  };

  void reached(WalkPart part, const Node& node, std::string_view keyword) override {
    // The variable walk starts at the "var" element the model walk reached.
    if (node.nodeType() != NodeType::Element || reached_.count(&node) != 0) return;
    reached_[&node] = visits_.size();
    visits_.push_back({part, &node, keyword});
  }

  const std::vector<Visit>& visits() const { return visits_; }
  const Visit* visitOf(const Node* node) const {
    const auto found = reached_.find(node);
    return found == reached_.end() ? nullptr : &visits_[found->second];
  }
  void clear() {
    visits_.clear();
    reached_.clear();
  }

 private:
  std::vector<Visit> visits_;
  std::unordered_map<const Node*, size_t> reached_;
};

std::vector<const Node*> children(const Node& node) {
  std::vector<const Node*> out;
  orvend::forEachChild(node, [&](const Node& child) { out.push_back(&child); });
  return out;
}

struct Attribute {
  std::string name;   // UTF-8
  std::string value;  // UTF-8
};

std::vector<Attribute> attributes(const Node& node) {
  std::vector<Attribute> out;
  std::unique_ptr<xmldom::NamedNodeMap> map;
  if (node.getAttributes(&map) != xmldom::kOk || !map) return out;
  const Node* attribute = nullptr;
  while (map->nextNode(&attribute) == xmldom::kOk && attribute != nullptr) {
    out.push_back({std::string(attribute->nodeNameView()), std::string(attribute->nodeValueView())});
  }
  return out;
}

// The elements of one variable the variable walk reached, by keyword.
struct VariableNodes {
  const Node* var = nullptr;
  std::map<std::string_view, std::vector<const Node*>> fields;
  const Node* last(std::string_view k) const {
    const auto found = fields.find(k);
    return found == fields.end() ? var : found->second.back();
  }
};

bool hasField(const VariableNodes& n, std::string_view keyword) {
  return n.fields.count(keyword) != 0;
}

std::vector<VariableNodes> variableNodes(const WalkRecorder& recorder) {
  std::vector<VariableNodes> out;
  for (const auto& v : recorder.visits()) {
    if (v.part == WalkPart::Model) {
      if (v.keyword == "var") out.push_back({v.node, {}});
    } else if (!out.empty() && !v.keyword.empty() && v.keyword != "var") {
      out.back().fields[v.keyword].push_back(v.node);
    }
  }
  return out;
}

// The findings of one model description.
class FileCheck {
 public:
  // REQUIRES: context.walkObserver is the check's WalkRecorder.
  FileCheck(orvend::TransferContext& context, const std::string& path,
            std::vector<Finding>* findings, FileSummary* summary)
      : context_(context), path_(path), findings_(findings), summary_(summary) {}

  // Loads the file and checks it as the next file of a list.
  void run(unsigned* modelNumber);
  // Checks the tree another load built of the file, which a sync stores as
  // written: no refusal, and nothing reaches the check's tables.
  void runOnLoaded(const xmldom::Document& document, const Node& root);

 private:
  void add(const Node* at, Severity severity, std::string code, std::string message);
  std::string where(const Node* at) const;  // " (line L)" of an earlier element

  bool load();
  void checkTree(uint16_t modelNumber);
  void walkTree(const Node& node, WalkPart part);
  void checkElement(const Node& node, WalkPart part, std::string_view keyword);
  void checkUnknown(const Node& node, WalkPart part);
  void checkText(const Node& node, std::string_view keyword);
  void checkAttributes(const Node& node, std::string_view keyword);
  void checkModel();
  void checkPagesAndRows();
  void checkVariables();
  void checkRepeatedFields(const VariableNodes& n, const std::string& who);
  void checkWords(const VariableNodes& n, const std::string& who);
  void checkPage(const VariableNodes& n, const orvend::VariableRecord& variable,
                 const std::string& who, const std::set<uint16_t>& pages);
  void checkValueList(const VariableNodes& n, const orvend::VariableRecord& variable,
                      const std::string& who);
  void checkMatrix();
  void checkNumbers();
  // inList: utf8 is an item of a list separated by ';'.
  void checkNumber(const Node* at, const std::string& what, std::string_view utf8,
                   bool inList = false);
  void checkStoredNames();
  void checkCharacters();
  void checkCharacters(const Node* at, const std::string& what, std::string_view utf8);
  void checkSameLabels();
  std::string nameOf(const Node& node) const { return std::string(node.nodeNameView()); }
  bool holdsRecognised(const Node& node) const;
  bool hasAncestor(const Node* node, std::string_view name) const;
  WalkRecorder& recorder() const { return *static_cast<WalkRecorder*>(context_.walkObserver); }

  orvend::TransferContext& context_;  // the check's tables and the file's PendingModel
  const std::string& path_;
  std::vector<Finding>* findings_;
  FileSummary* summary_;
  std::unique_ptr<xmldom::Document> owned_;  // the check's own load
  const xmldom::Document* document_ = nullptr;
  const Node* root_ = nullptr;
  std::unordered_map<const Node*, const Node*> parents_;
  std::vector<VariableNodes> variables_;  // of the walk, once it ran
  size_t walked_ = 0;       // nodes walkTree reached
  bool cancelled_ = false;  // the sync was cancelled: nothing more to tell
  // The stored variable, page or row each element reached lies in.
  struct Place {
    Finding::Part part = Finding::Part::File;
    uint32_t ordinal = 0;
  };
  void placeChild(const Node& parent, const Node& child, const WalkRecorder::Visit& visit);
  std::unordered_map<const Node*, Place> places_;
  uint32_t stored_[4] = {};  // by Part: how many the walk has placed
};

void FileCheck::add(const Node* at, Severity severity, std::string code, std::string message) {
  Finding f;
  f.file = path_;
  if (at != nullptr && document_ != nullptr) document_->getPosition(at, &f.line, &f.column);
  if (const auto place = places_.find(at); at != nullptr && place != places_.end()) {
    f.part = place->second.part;
    f.ordinal = place->second.ordinal;
  }
  f.severity = severity;
  f.code = std::move(code);
  f.message = std::move(message);
  if (severity == Severity::Error) ++summary_->errors;
  if (severity == Severity::Warning) ++summary_->warnings;
  findings_->push_back(std::move(f));
}

std::string FileCheck::where(const Node* at) const {
  int32_t line = 0;
  int32_t column = 0;
  document_->getPosition(at, &line, &column);
  return line > 0 ? " (line " + std::to_string(line) + ")" : "";
}

// Whether path is what the sync's walk opens: a regular file it can read.
// Anything else would hold a load waiting (a FIFO) or read nothing.
std::string whyNotReadable(const std::string& path) {
  posixio::UniqueFd fd;
  const posixio::Status opened = posixio::openRegularFile(path, &fd);
  if (opened.ok()) return {};
  if (opened.isFolder()) return "it is a folder";
  if (opened.isNotRegular()) return "it is " + opened.text();
  return opened.text();
}

std::string withoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool FileCheck::load() {
  if (const std::string why = whyNotReadable(path_); !why.empty()) {
    add(nullptr, Severity::Error, "unreadable",
        "the file cannot be opened: " + why + "; a sync skips it (\"Error reading XML file\")");
    return false;
  }
  if (xmldom::createDocument(&owned_) != xmldom::kOk) {
    add(nullptr, Severity::Error, "unreadable", "there is not enough memory to load the file");
    return false;
  }
  document_ = owned_.get();
  owned_->putKeepPositions(true);
  const xmldom::HResult rc = orvend::requestLoad(*owned_, orvend::toWideString(path_));
  std::unique_ptr<xmldom::ParseError> error;
  int32_t code = 0;
  if (rc < 0 || owned_->getParseError(&error) < 0 || !error || error->getErrorCode(&code) < 0) {
    add(nullptr, Severity::Error, "unreadable", "the file could not be loaded");
    return false;
  }
  if (code == 0) return owned_->queryNode(&root_) == xmldom::kOk && root_ != nullptr;
  Finding f;
  f.file = path_;
  xmldom::WString reason;
  error->getLine(&f.line);
  error->getLinepos(&f.column);
  error->getReason(&reason);
  if (f.line <= 0) f.column = 0;
  f.severity = Severity::Error;
  f.code = "parse-error";
  f.message = withoutLineEnd(codepage::wideToUtf8(reason)) + "; a sync skips the file";
  findings_->push_back(f);
  ++summary_->errors;
  const std::string hint = xmldom::encodingHint(path_, f.line, f.column);
  if (!hint.empty()) {
    f.severity = Severity::Note;
    f.code = "encoding-hint";
    f.message = hint;
    findings_->push_back(f);
  }
  return false;
}

// The sync's own reading of the document, watched, and the rules over what
// it reached and stored. The PendingModel holds the file's records after it.
void FileCheck::checkTree(uint16_t modelNumber) {
  recorder().clear();
  // A sync's cancel stops the reader part way: there is nothing to tell.
  if (orvend::readLoadedModel(context_, *root_, modelNumber) != 0) return;
  variables_ = variableNodes(recorder());
  // Each rule in turn, as long as the sync goes on (a check outside any
  // sync is never cancelled).
  void (FileCheck::*const rules[])() = {
      &FileCheck::checkModel,       &FileCheck::checkPagesAndRows, &FileCheck::checkVariables,
      &FileCheck::checkMatrix,      &FileCheck::checkStoredNames,  &FileCheck::checkNumbers,
      &FileCheck::checkCharacters,  &FileCheck::checkSameLabels};
  walkTree(*root_, WalkPart::Model);
  for (auto rule : rules) {
    if (cancelled_ || syncCancelRequested() != 0) return;
    (this->*rule)();
  }
}

void FileCheck::runOnLoaded(const xmldom::Document& document, const Node& root) {
  document_ = &document;
  root_ = &root;
  checkTree(1);
  orvend::resetPendingModel(context_.pending);
  recorder().clear();
  summary_->loaded = true;
}

void FileCheck::run(unsigned* modelNumber) {
  if (!load()) return;
  checkTree(static_cast<uint16_t>(*modelNumber));

  const std::string refusal =
      orvend::modelRefusal(context_.pending, context_.tables, *modelNumber);
  if (!refusal.empty()) {
    add(nullptr, Severity::Error, "refused", "a sync refuses this file: " + refusal);
    orvend::resetPendingModel(context_.pending);
  } else {
    orvend::mergePendingModel(context_);
    ++*modelNumber;
    summary_->loaded = true;
  }
  recorder().clear();  // its nodes go with the document
}

bool FileCheck::hasAncestor(const Node* node, std::string_view name) const {
  for (auto p = parents_.find(node); p != parents_.end(); p = parents_.find(p->second)) {
    if (p->second->nodeNameView() == name) return true;
  }
  return false;
}

// The whole tree below node, as the reader's walks reach it: part is the
// walk that reaches node's children.
void FileCheck::walkTree(const Node& node, WalkPart part) {
  for (const Node* child : children(node)) {
    // A cancelled sync ends the walk of a large tree part way (a few
    // thousand nodes at a time).
    if (cancelled_ || (++walked_ % 4096 == 0 && (cancelled_ = syncCancelRequested() != 0))) return;
    parents_[child] = &node;
    if (child->nodeType() != NodeType::Element) continue;
    const WalkRecorder::Visit* visit = recorder().visitOf(child);
    if (visit == nullptr) continue;  // inside an element whose text is read: checkText tells
    placeChild(node, *child, *visit);
    checkElement(*child, visit->part, visit->keyword);
    if (visit->part == WalkPart::Model && visit->keyword == "var") {
      walkTree(*child, WalkPart::Variable);
    } else if (!readsText(visit->part, visit->keyword)) {
      walkTree(*child, visit->part);
    } else {
      for (const Node* inner : children(*child)) parents_[inner] = child;
    }
  }
  (void)part;
}

// A "var", a "page" inside "pages" and a "row" that the model walk reaches
// each fill the next slot of their list, in the order reached; whatever lies
// inside one belongs to it.
void FileCheck::placeChild(const Node& parent, const Node& child, const WalkRecorder::Visit& visit) {
  Place place = places_[&parent];
  if (visit.part == WalkPart::Model) {
    Finding::Part part = Finding::Part::File;
    if (visit.keyword == "var") part = Finding::Part::Variable;
    if (visit.keyword == "page" && hasAncestor(&child, "pages")) part = Finding::Part::Page;
    if (visit.keyword == "row") part = Finding::Part::MatrixRow;
    if (part != Finding::Part::File) place = {part, ++stored_[static_cast<size_t>(part)]};
  }
  places_[&child] = place;
}

void FileCheck::checkElement(const Node& node, WalkPart part, std::string_view keyword) {
  if (keyword.empty()) {
    checkUnknown(node, part);
    return;
  }
  if (part == WalkPart::Model && keyword == "page" && !hasAncestor(&node, "pages")) {
    add(&node, Severity::Warning, "misplaced-element",
        "'page' outside 'pages' is not stored: the handheld gets no such page");
  }
  if (part == WalkPart::Variable && keyword == "var") {
    add(&node, Severity::Warning, "nested-var",
        "a 'var' inside a 'var' is no variable of its own: its elements fill the outer one");
  }
  if (readsText(part, keyword)) checkText(node, keyword);
  if (part == WalkPart::Model) checkAttributes(node, keyword);
}

// True when an element below node is one the walk recognises: node then
// only groups elements that are read.
bool FileCheck::holdsRecognised(const Node& node) const {
  for (const Node* child : children(node)) {
    if (child->nodeType() != NodeType::Element) continue;
    const WalkRecorder::Visit* visit = recorder().visitOf(child);
    if (visit != nullptr && !visit->keyword.empty()) return true;
    if (holdsRecognised(*child)) return true;
  }
  return false;
}

void FileCheck::checkUnknown(const Node& node, WalkPart part) {
  const std::string name = nameOf(node);
  const auto& here = part == WalkPart::Model ? orvend::modelElementNames()
                                             : orvend::variableElementNames();
  const auto& there = part == WalkPart::Model ? orvend::variableElementNames()
                                              : orvend::modelElementNames();
  if (contains(there, name)) {
    add(&node, Severity::Warning, "misplaced-element",
        part == WalkPart::Model
            ? quote(name) + " is read only inside a 'var': here it is ignored"
            : quote(name) + " is not read inside a 'var': here it is ignored");
    return;
  }
  const std::string_view near = nearestName(name, here, there);
  bool ownText = false;
  for (const Node* child : children(node)) {
    const NodeType t = child->nodeType();
    if ((t == NodeType::Text || t == NodeType::CData) && !isBlankText(child->nodeValueView()))
      ownText = true;
  }
  std::string message = "unknown element " + quote(name) + ": the reader ignores it";
  if (!near.empty()) {
    message += " (did you mean " + quote(near) + "?)";
  } else if (!ownText && holdsRecognised(node)) {
    return;  // an element of the author's own that only groups elements that are read
  } else if (ownText) {
    message += ", and its text";
  }
  add(&node, Severity::Warning, "unknown-element", message);
}

void FileCheck::checkText(const Node& node, std::string_view keyword) {
  const std::vector<const Node*> kids = children(node);
  if (kids.empty()) return;
  const Node& first = *kids.front();
  const std::string name(keyword);
  const NodeType t = first.nodeType();
  if (t == NodeType::Comment || t == NodeType::ProcessingInstruction) {
    add(&node, Severity::Warning, "comment-as-text",
        "the text of " + quote(name) + " is taken from the " +
            (t == NodeType::Comment ? "comment" : "processing instruction") +
            " that begins it, and whatever follows is lost; put comments between elements");
  } else if (t == NodeType::Element && !storesAttributeName(keyword)) {
    add(&node, Severity::Warning, "no-text",
        quote(name) + " begins with the element " + quote(nameOf(first)) +
            ", so its text is empty");
  }
  // Whatever follows the first child is never read.
  std::string recognised;
  std::vector<const Node*> pending(kids.begin() + (t == NodeType::Element ? 0 : 1), kids.end());
  // A comment that begins the element was told of above; the text after it
  // is what that finding is about.
  bool more = !pending.empty() && t != NodeType::Element && t != NodeType::Comment &&
              t != NodeType::ProcessingInstruction;
  while (!pending.empty() && recognised.empty()) {
    const Node* n = pending.back();
    pending.pop_back();
    if (n->nodeType() != NodeType::Element) continue;
    const std::string inner = nameOf(*n);
    if (contains(orvend::modelElementNames(), inner) ||
        contains(orvend::variableElementNames(), inner)) {
      recognised = inner;
    }
    for (const Node* c : children(*n)) pending.push_back(c);
  }
  if (!recognised.empty()) {
    add(&node, Severity::Warning, "unreached-element",
        quote(recognised) + " inside " + quote(name) +
            " is never read: the reader takes only the first text of " + quote(name));
  } else if (more) {
    add(&node, Severity::Warning, "text-cut",
        "only the first part of the text of " + quote(name) +
            " is read: what follows a comment, an element or a CDATA section in it is lost");
  }
}

void FileCheck::checkAttributes(const Node& node, std::string_view keyword) {
  const std::vector<Attribute> attrs = attributes(node);
  if (!readsAttribute(keyword)) {
    for (const Attribute& a : attrs) {
      if (a.name.compare(0, 3, "xml") == 0) continue;  // xml:space and the like
      add(&node, Severity::Warning, "ignored-attribute",
          "the attribute " + a.name + "=\"" + a.value + "\" of " + quote(std::string(keyword)) +
              " is not read" +
              (keyword == "var" ? ": a variable's fields are its child elements" : ""));
      break;
    }
    return;
  }
  if (keyword == "linLogModel") {
    if (attrs.empty()) {
      add(&node, Severity::Warning, "no-title",
          "'linLogModel' has no attribute, so the model has an empty title");
      return;
    }
    // An earlier attribute that reads as the title loses to the last one.
    for (size_t i = 0; i + 1 < attrs.size(); ++i) {
      if (nearestName(attrs[i].name, {"title", "name"}).empty()) continue;
      if (!nearestName(attrs.back().name, {"title", "name"}).empty()) continue;
      add(&node, Severity::Warning, "extra-attributes",
          "the title is the last attribute, " + attrs.back().name + "=\"" + attrs.back().value +
              "\"; the earlier " + attrs[i].name + "=\"" + attrs[i].value + "\" is not read");
      break;
    }
  }
}

void FileCheck::checkModel() {
  const auto& visits = recorder().visits();
  std::map<std::string_view, const Node*> seen;
  const Node* model = nullptr;
  bool betasHeld = false;
  for (const auto& v : visits) {
    if (v.part != WalkPart::Model || v.keyword.empty()) continue;
    const std::string_view k = v.keyword;
    if (k == "linLogModel") {
      if (model != nullptr) {
        add(v.node, Severity::Warning, "repeated-element",
            "a second 'linLogModel' does not start a model: its elements join the first's" +
                where(model) + ", and its title replaces the first's");
      }
      model = v.node;
    } else if (k == "betas") {
      if (betasHeld) {
        add(v.node, Severity::Warning, "repeated-element",
            "a second 'betas' starts the coefficients afresh: those before it" +
                where(seen["betas"]) + " are dropped");
      }
      seen["betas"] = v.node;
      betasHeld = false;
    } else if (k == "beta") {
      betasHeld = true;
    } else if (readsText(WalkPart::Model, k) && k != "page" && k != "row") {
      if (seen.count(k) != 0) {
        add(v.node, Severity::Warning, "repeated-element",
            "a second " + quote(std::string(k)) + " replaces the first" + where(seen[k]));
      }
      seen[k] = v.node;
    }
  }
  // The sync's own words for a file that loads without a model in it.
  if (const std::string warning = orvend::modelWarning(context_.pending); !warning.empty()) {
    add(model, Severity::Warning, "no-model", "the file " + warning);
  }
  if (const Node* ci = seen.count("displayCI") ? seen["displayCI"] : nullptr) {
    std::string text;
    orvend::readFirstChildText(*ci, &text);
    if (text != "Yes" && text != "No") {
      add(ci, Severity::Warning, "display-ci",
          "'displayCI' is \"" + shown(text) +
              "\": only \"Yes\" (in that case, without blanks) shows the confidence interval");
    }
  }
}

void FileCheck::checkPagesAndRows() {
  const orvend::PendingModel& pending = context_.pending;
  size_t page = 0;
  size_t row = 0;
  std::map<uint16_t, const Node*> pageNumbers;
  std::map<uint16_t, const Node*> rowNumbers;
  for (const auto& v : recorder().visits()) {
    if (v.part != WalkPart::Model || (v.keyword != "page" && v.keyword != "row")) continue;
    const bool isPage = v.keyword == "page";
    const orvend::NumberedText* record = nullptr;
    if (isPage) {
      if (!hasAncestor(v.node, "pages")) continue;  // not stored
      if (page < pending.pagesFilled) record = pending.pages[page].get();
      ++page;
    } else {
      if (row < pending.rowsFilled) record = pending.matrixRows[row].get();
      ++row;
    }
    if (record == nullptr) continue;
    std::string name;
    std::string value;
    orvend::readAttributes(*v.node, &name, &value);
    const std::string element(v.keyword);
    if (!isWholeNumber(value)) {
      add(v.node, Severity::Warning, "bad-number",
          "the number of " + quote(element) + " is its last attribute" +
              (name.empty() ? std::string(", and it has none")
                            : ", " + shown(name) + "=\"" + shown(value) + "\", which is not a "
                                                                     "number of 0 to 65535") +
              ": it is stored as " + std::to_string(record->number));
    }
    auto& numbers = isPage ? pageNumbers : rowNumbers;
    if (const auto earlier = numbers.find(record->number); earlier != numbers.end()) {
      add(v.node, Severity::Warning, isPage ? "duplicate-page" : "duplicate-row",
          quote(element) + " number " + std::to_string(record->number) +
              " is given twice; the first is" + where(earlier->second));
    } else {
      numbers[record->number] = v.node;
    }
  }
}

void FileCheck::checkVariables() {
  const orvend::PendingModel& pending = context_.pending;
  std::set<uint16_t> pages;
  for (size_t i = 0; i < pending.pagesFilled && i < pending.pages.size(); ++i) {
    if (pending.pages[i]) pages.insert(pending.pages[i]->number);
  }
  const std::vector<VariableNodes>& nodes = variables_;
  for (size_t i = 0; i < nodes.size() && i < pending.variablesFilled; ++i) {
    const orvend::VariableRecord* var = pending.variables[i].get();
    if (var == nullptr) continue;
    const VariableNodes& n = nodes[i];
    const std::string who = "variable " + std::to_string(var->variableNumber) +
                            (var->name ? " (" + shownText(var->name) + ")" : std::string());
    checkRepeatedFields(n, who);
    checkWords(n, who);
    checkPage(n, *var, who, pages);
    checkValueList(n, *var, who);
  }
}

// An element a variable repeats: the last one counts.
void FileCheck::checkRepeatedFields(const VariableNodes& n, const std::string& who) {
  for (const auto& [keyword, list] : n.fields) {
    if (list.size() > 1) {
      add(list.back(), Severity::Warning, "repeated-element",
          "a second " + quote(std::string(keyword)) + " in " + who + " replaces the first" +
              where(list.front()));
    }
  }
}

// The words of "type" and "input" the reader knows.
void FileCheck::checkWords(const VariableNodes& n, const std::string& who) {
  struct Word {
    std::string_view keyword;
    const std::vector<std::string_view> words;
  };
  const Word words[] = {
      {"type", wordsOf(orvend::kKindWords)},
      {"input", wordsOf(orvend::kInputStyleWords)},
  };
  for (const Word& w : words) {
    const auto found = n.fields.find(w.keyword);
    if (found == n.fields.end()) continue;
    for (const Node* element : found->second) {
      std::string text;
      orvend::readFirstChildText(*element, &text);
      if (contains(w.words, text)) continue;
      const std::string_view near = nearestName(text, w.words);
      add(element, Severity::Warning, "unknown-word",
          quote(std::string(w.keyword)) + " of " + who + " is \"" + shown(text) +
              "\", which the reader does not know" +
              (near.empty() ? "" : " (did you mean \"" + std::string(near) + "\"?)") +
              "; the words are " + [&] {
                std::string all;
                for (std::string_view word : w.words) all += (all.empty() ? "" : ", ") + std::string(word);
                return all;
              }());
    }
  }
}

// The variable's page: given, among the model's pages, and a number.
void FileCheck::checkPage(const VariableNodes& n, const orvend::VariableRecord& variable,
                          const std::string& who, const std::set<uint16_t>& pages) {
  if (n.fields.count("page") == 0) {
    add(n.var, Severity::Warning, "page-not-found",
        who + " has no 'page', so the handheld shows it on no page");
  } else if (pages.count(variable.page) == 0) {
    add(n.last("page"), Severity::Warning, "page-not-found",
        who + " is on page " + std::to_string(variable.page) +
            ", which is not among the model's pages, so the handheld shows it nowhere");
  }
  if (const auto p = n.fields.find("page"); p != n.fields.end()) {
    std::string text;
    orvend::readFirstChildText(*p->second.back(), &text);
    if (!isWholeNumber(text)) {
      add(p->second.back(), Severity::Warning, "bad-number",
          "the page of " + who + " is \"" + shown(text) +
              "\", which is not a number of 0 to 65535: it is stored as " +
              std::to_string(variable.page));
    }
  }
}

// The value list of a variable chosen from a list: its two texts, and as
// many values as its codes need.
void FileCheck::checkValueList(const VariableNodes& n, const orvend::VariableRecord& variable,
                               const std::string& who) {
  if (variable.inputStyle == orvend::kInputContinuous) {
    if (variable.values || variable.encoding) {
      add(n.last(variable.values ? "values" : "encoding"), Severity::Warning, "unused-value-list",
          who + " has continuous input, so its 'values' and 'encoding' are not used");
    }
    return;
  }
  for (const char* k : {"values", "encoding"}) {
    const orvend::Text& text = std::string_view(k) == "values" ? variable.values : variable.encoding;
    if (!text) {
      add(n.var, Severity::Warning, "value-list",
          who + " is chosen from a list but has no '" + k +
              "': it is read as empty, which gives one choice" +
              (std::string_view(k) == "encoding" ? " with an empty code" : " with no label"));
    } else if (text->size() > kMaxListText) {
      add(n.last(k), Severity::Warning, "text-too-long",
          "the '" + std::string(k) + "' of " + who + " has " + std::to_string(text->size()) +
              " characters, more than the " + std::to_string(kMaxListText) +
              " a value list's text may hold");
    }
  }
  if (!variable.values || !variable.encoding) return;
  const size_t codes = fields(*variable.encoding).size();
  const size_t values = fields(*variable.values).size();
  const bool ranges = variable.kind == orvend::kKindCategorized;
  const size_t needed = ranges ? (codes > 1 ? codes - 1 : 1) : codes;
  if (values < needed) {
    add(n.last("values"), Severity::Warning, "values-short",
        who + " has " + std::to_string(codes) + " codes, which need " + std::to_string(needed) +
            (ranges ? " cut points" : " values") + ", but 'values' gives " +
            std::to_string(values) + ": the choices without one get an empty label");
  } else if (values > needed) {
    add(n.last("values"), Severity::Warning, "values-surplus",
        who + " has " + std::to_string(values) + (ranges ? " cut points" : " values") +
            " for " + std::to_string(codes) + " codes, which use " + std::to_string(needed) +
            ": the surplus is ignored");
  }
}

// A page, row or beta without a text of its own stores its last attribute's
// name: the handheld gets the word "term" as a coefficient.
void FileCheck::checkStoredNames() {
  for (const auto& v : recorder().visits()) {
    if (v.part != WalkPart::Model || !storesAttributeName(v.keyword)) continue;
    if (v.keyword == "page" && !hasAncestor(v.node, "pages")) continue;  // not stored
    if (hasOwnText(*v.node)) continue;
    std::string name;
    std::string value;
    orvend::readAttributes(*v.node, &name, &value);
    if (name.empty()) continue;  // an empty text: told with the numbers, or an empty title
    const std::string element(v.keyword);
    const std::string stored = quote(shown(name));
    const std::string why = children(*v.node).empty()
                                ? "it has no text of its own"
                                : "it begins with an element, not with its text";
    std::string message;
    if (v.keyword == "beta") {
      message = "the coefficient stored is the word " + stored + ", not a number, as " + why +
                ": write the coefficient inside, <beta " + shown(name) + "=\"" + shown(value) +
                "\">0.5</beta>";
    } else if (v.keyword == "page") {
      message = "the title stored for page \"" + shown(value) + "\" is the word " + stored +
                ", as " + why + ": write the title inside, <page " + shown(name) + "=\"" +
                shown(value) + "\">Title</page>";
    } else {
      message = "matrix row \"" + shown(value) + "\" is stored as the word " + stored +
                ", not its values, as " + why;
    }
    add(v.node, Severity::Error, "attribute-name-stored", message);
  }
}

void FileCheck::checkNumber(const Node* at, const std::string& what, std::string_view utf8,
                            bool inList) {
  const NumberVerdict verdict = judgeNumber(utf8);
  if (verdict.kind == NumberVerdict::Plain) return;
  if (inList && isBlankText(utf8)) {
    add(at, Severity::Error, "not-a-number",
        what + " is empty (two ';' in a row, or one at an end): write its number there, or "
               "remove the ';'");
    return;
  }
  add(at, Severity::Error, "not-a-number", numberMessage(what, utf8, verdict));
}

// Every text the handheld reads as a number: each coefficient, the MSE, each
// value of each matrix row, the cut points of a categorized variable and the
// default of one entered as a number (the page and row numbers are told as
// bad-number).
// One branch per kind of number and per way of misreading it, all in one
// walk over the stored records: split, each part would walk them again.
void FileCheck::checkNumbers() {
  const orvend::PendingModel& pending = context_.pending;
  size_t beta = 0;
  size_t row = 0;
  const Node* mse = nullptr;
  for (const auto& v : recorder().visits()) {
    if (v.part != WalkPart::Model) continue;
    if (v.keyword == "betas") beta = 0;
    if (v.keyword == "beta") {
      ++beta;
      // A beta that stores its attribute's name is told as such.
      std::string name, value;
      orvend::readAttributes(*v.node, &name, &value);
      if (!hasOwnText(*v.node) && !name.empty()) continue;
      checkNumber(v.node, "coefficient " + std::to_string(beta), shown(std::string(ownText(*v.node))));
    } else if (v.keyword == "MSE") {
      mse = v.node;
    } else if (v.keyword == "row" && row < pending.rowsFilled) {
      ++row;
      if (!hasOwnText(*v.node)) continue;
      // Rows hold most of a model's numbers: walked in place.
      const std::string_view text = ownText(*v.node);
      size_t bad = 0;
      size_t first = 0;
      std::string_view firstBad;
      for (size_t i = 0, start = 0;; ++i) {
        const size_t end = std::min(text.find(';', start), text.size());
        const std::string_view item = text.substr(start, end - start);
        if (!isPlainNumber(item) && bad++ == 0) {
          first = i;
          firstBad = item;
        }
        if (end == text.size()) break;
        start = end + 1;
      }
      if (bad == 0) continue;
      const std::string what = "value " + std::to_string(first + 1) + " of matrix row " +
                               std::to_string(row) +
                               (bad > 1 ? " (and " + std::to_string(bad - 1) + " more of it)" : "");
      checkNumber(v.node, what, firstBad, true);
    }
  }
  // The last MSE is the one stored.
  if (mse != nullptr && hasOwnText(*mse)) checkNumber(mse, "the MSE", shown(std::string(ownText(*mse))));
  const std::vector<VariableNodes>& nodes = variables_;
  for (size_t i = 0; i < nodes.size() && i < pending.variablesFilled; ++i) {
    const orvend::VariableRecord* var = pending.variables[i].get();
    if (var == nullptr) continue;
    const std::string who = "variable " + std::to_string(var->variableNumber) +
                            (var->name ? " (" + shownText(var->name) + ")" : std::string());
    if (var->inputStyle == orvend::kInputContinuous) {
      const Node* byDefault = nodes[i].last("default");
      if (hasField(nodes[i], "default") && hasOwnText(*byDefault)) {
        checkNumber(byDefault, "the default of " + who, ownText(*byDefault));
      }
      continue;
    }
    if (var->kind != orvend::kKindCategorized || !var->values || !var->encoding) continue;
    const Node* values = nodes[i].last("values");
    if (values == nodes[i].var || !hasOwnText(*values)) continue;
    const std::vector<std::string_view> cuts = fields(ownText(*values));
    const size_t codes = fields(*var->encoding).size();
    for (size_t c = 0; c + 1 < codes && c < cuts.size(); ++c) {
      if (judgeNumber(cuts[c]).kind == NumberVerdict::Plain) continue;
      checkNumber(values, "cut point " + std::to_string(c + 1) + " of " + who, cuts[c], true);
      break;
    }
  }
}

namespace {

// What to write instead of a character Windows-1252 lacks, for the ones
// model authors write most.
constexpr std::pair<std::string_view, std::string_view> kPlainForms[] = {
    {"\xE2\x89\xA4", "<="},  {"\xE2\x89\xA5", ">="},   {"\xE2\x89\xA0", "!="},
    {"\xE2\x89\x88", "~"},   {"\xE2\x88\x92", "-"},    {"\xE2\x86\x92", "->"},
    {"\xE2\x86\x90", "<-"},  {"\xE2\x88\x9E", "infinity"}, {"\xCE\xB1", "alpha"},
    {"\xCE\xB2", "beta"},    {"\xCE\xB3", "gamma"},    {"\xCE\xB4", "delta"},
    {"\xCE\x94", "Delta"},   {"\xCF\x83", "sigma"},    {"\xCF\x87", "chi"},
    {"\xE2\x80\xB2", "'"},   {"\xE2\x80\xB3", "\""},   {"\xE2\x88\x9A", "sqrt"},
    {"\xE2\x9C\x93", "yes"}, {"\xE2\x9C\x97", "no"},
};

// The length of the UTF-8 character that starts with lead (1 for a byte
// that starts none).
size_t characterLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Whether every character of utf8 is one Windows-1252 has, told quickly for
// the usual texts: ASCII, and Latin-1 (U+00A0 to U+00FF, two bytes from
// C2 A0 to C3 BF), which it shares. Anything else is looked at closely.
bool allShowable(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) continue;
    if (i + 1 >= utf8.size()) return false;
    const unsigned char next = static_cast<unsigned char>(utf8[i + 1]);
    if (!((c == 0xC2 && next >= 0xA0 && next <= 0xBF) || (c == 0xC3 && next >= 0x80 && next <= 0xBF)))
      return false;
    ++i;
  }
  return true;
}

// At most kExcerpt characters of text around byte at, with "..." where cut.
std::string excerpt(std::string_view text, size_t at) {
  constexpr size_t kExcerpt = 40;
  if (text.size() <= kExcerpt) return std::string(text);
  size_t begin = at > kExcerpt / 2 ? at - kExcerpt / 2 : 0;
  size_t end = std::min(text.size(), begin + kExcerpt);
  while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return (begin > 0 ? "..." : "") + std::string(text.substr(begin, end - begin)) +
         (end < text.size() ? "..." : "");
}

}  // namespace

// A text the handheld cannot show as written: each character Windows-1252
// lacks reaches it as '?'.
void FileCheck::checkCharacters(const Node* at, const std::string& what, std::string_view utf8) {
  if (allShowable(utf8)) return;
  std::string lost;   // the characters, each once
  std::string plain;  // the text with a plain form for each, while there is one
  bool allPlain = true;
  size_t first = std::string_view::npos;
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = std::min(characterLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    const std::string_view c = utf8.substr(i, n);
    if (c != "?" && codepage::utf8ToAnsi(c) == "?") {
      if (first == std::string_view::npos) first = i;
      if (lost.find(c) == std::string::npos) lost += (lost.empty() ? "'" : ", '") + std::string(c) + "'";
      const auto* form = std::find_if(std::begin(kPlainForms), std::end(kPlainForms),
                                      [&](const auto& p) { return p.first == c; });
      if (form == std::end(kPlainForms)) {
        allPlain = false;
      } else {
        plain += form->second;
      }
    } else {
      plain += c;
    }
    i += n;
  }
  if (first == std::string_view::npos) return;
  const std::string shows = codepage::ansiToUtf8(codepage::utf8ToAnsi(utf8));
  std::string message = what + " " + quote(excerpt(utf8, first)) + " shows as " +
                        quote(excerpt(shows, first)) + " on the handheld, which has no " + lost;
  message += allPlain ? ": write " + quote(excerpt(plain, first))
                      : ": write it with the letters and signs of Windows-1252";
  add(at, Severity::Warning, "unshowable-character", message);
}

void FileCheck::checkCharacters() {
  for (const auto& v : recorder().visits()) {
    if (v.keyword == "linLogModel" && v.part == WalkPart::Model) {
      const std::vector<Attribute> attrs = attributes(*v.node);
      if (!attrs.empty()) checkCharacters(v.node, "the title", attrs.back().value);
    } else if (readsText(v.part, v.keyword) && hasOwnText(*v.node)) {
      checkCharacters(v.node, "the " + quote(std::string(v.keyword)), ownText(*v.node));
    }
  }
}

// Two choices of one value list that show alike on the handheld: a
// clinician cannot tell them apart.
void FileCheck::checkSameLabels() {
  const orvend::PendingModel& pending = context_.pending;
  const std::vector<VariableNodes>& nodes = variables_;
  std::map<uint16_t, size_t> variableOf;  // valueListId -> variable index
  for (size_t i = 0; i < nodes.size() && i < pending.variablesFilled; ++i) {
    const orvend::VariableRecord* var = pending.variables[i].get();
    if (var != nullptr && var->valueListId != 0) variableOf.emplace(var->valueListId, i);
  }
  std::map<std::pair<uint16_t, std::string>, uint16_t> seen;  // (list, label) -> index
  std::set<uint16_t> told;
  for (const auto& item : pending.valueItems) {
    if (!item || !item->label || item->label->empty() || told.count(item->valueListId)) continue;
    const auto [earlier, fresh] = seen.emplace(std::make_pair(item->valueListId, *item->label), item->index);
    if (fresh) continue;
    const auto var = variableOf.find(item->valueListId);
    if (var == variableOf.end()) continue;
    const orvend::VariableRecord& record = *pending.variables[var->second];
    told.insert(item->valueListId);
    add(nodes[var->second].last("values"), Severity::Error, "same-label",
        "choices " + std::to_string(earlier->second + 1) + " and " +
            std::to_string(item->index + 1) + " of variable " +
            std::to_string(record.variableNumber) +
            (record.name ? " (" + shownText(record.name) + ")" : std::string()) +
            " both show as " + quote(shownText(item->label)) +
            " on the handheld, so no one can tell them apart");
  }
}

// The covariance matrix of the coefficients, when the model has one: a row
// per coefficient, each of one value per coefficient. How many
// coefficients the variables take is the model's own (a categorical
// variable may take one per code or one per code after the first), so that
// is not checked. A branch per way the matrix can fall short of that shape,
// all told in one pass over its rows.
void FileCheck::checkMatrix() {
  const orvend::PendingModel& pending = context_.pending;
  if (!pending.model || !pending.model->betas || pending.model->betas->empty()) return;
  const size_t coefficients = fields(*pending.model->betas).size();
  const Node* matrix = nullptr;
  for (const auto& v : recorder().visits()) {
    if (v.part == WalkPart::Model && v.keyword == "matrix" && matrix == nullptr) matrix = v.node;
  }
  if (pending.rowsFilled == 0) return;
  std::vector<std::pair<const Node*, size_t>> rows;  // each row and its values
  for (const auto& v : recorder().visits()) {
    if (v.part != WalkPart::Model || v.keyword != "row") continue;
    if (rows.size() >= pending.rowsFilled) break;
    const orvend::NumberedText* record = pending.matrixRows[rows.size()].get();
    rows.emplace_back(v.node, record != nullptr && record->text ? fields(*record->text).size() : 0);
  }
  // A square matrix of another size is one mistake (a coefficient lost or
  // one too many), told once.
  const bool square = std::all_of(rows.begin(), rows.end(), [&](const auto& r) {
    return r.second == pending.rowsFilled;
  });
  if (pending.rowsFilled != coefficients) {
    add(matrix, Severity::Warning, "matrix-size",
        square ? "the matrix is " + std::to_string(pending.rowsFilled) + " x " +
                     std::to_string(pending.rowsFilled) + " for " + std::to_string(coefficients) +
                     " coefficients: a covariance matrix has one row and one column per "
                     "coefficient (is a coefficient missing, or one too many?)"
               : "the matrix has " + std::to_string(pending.rowsFilled) + " rows for " +
                     std::to_string(coefficients) +
                     " coefficients: a covariance matrix has one row per coefficient");
    if (square) return;
  }
  // The first row that does not fit, and how many more: a matrix of another
  // shape is one mistake, not one a row.
  size_t first = rows.size();
  size_t more = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].second == coefficients) continue;
    if (first == rows.size()) {
      first = i;
    } else {
      ++more;
    }
  }
  if (first == rows.size()) return;
  add(rows[first].first, Severity::Warning, "matrix-size",
      "matrix row " + std::to_string(first + 1) + " has " + std::to_string(rows[first].second) +
          " values for " + std::to_string(coefficients) +
          " coefficients: it needs one value per coefficient" +
          (more == 0 ? std::string()
                     : " (" + std::to_string(more) + " more row" + (more == 1 ? "" : "s") +
                           " after it do not fit either)"));
}

}  // namespace

namespace {

// By place, those about the whole file first; findings at one place keep
// the order they were made in.
void sortByPlace(std::vector<Finding>* findings, size_t begin) {
  std::stable_sort(findings->begin() + static_cast<std::ptrdiff_t>(begin), findings->end(),
                   [](const Finding& a, const Finding& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
}

}  // namespace

// The check's own transfer state, its trace off, and what its walks reach.
struct ModelCheck::State {
  State() {
    context.traceShown = false;
    context.walkObserver = &recorder;
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  orvend::TransferContext context;
  WalkRecorder recorder;
};

ModelCheck::ModelCheck() : state_(std::make_unique<State>()) {}

ModelCheck::~ModelCheck() = default;

orvend::ModelTables& ModelCheck::tables() { return state_->context.tables; }

FileSummary ModelCheck::checkModelFile(const std::string& path, std::vector<Finding>* findings) {
  FileSummary summary;
  summary.file = path;
  summary.findingsBegin = findings->size();
  FileCheck(state_->context, path, findings, &summary).run(&nextModelNumber_);
  summary.findingsEnd = findings->size();
  sortByPlace(findings, summary.findingsBegin);
  return summary;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Why a list line that names no file it can open most likely does not: the
// list's paths are used as written, with whatever an editor left in them.
// Empty when nothing about the line explains it.
struct LineMistake {
  std::string code;
  std::string message;
};
LineMistake lineMistake(std::string_view path, bool first) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (first && path.substr(0, kBom.size()) == kBom) {
    return {"list-bom",
            "the list begins with a byte order mark, which a sync takes as the start of the first "
            "path: save the list without one (UTF-8 without BOM)"};
  }
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  if (drive || path.find('\\') != std::string_view::npos) {
    return {"list-windows-path",
            "this is a Windows path" +
                std::string(drive ? " (a drive letter" : " (") +
                (drive ? ", backslashes)" : "backslashes)") +
                ", which names no file here: write the path of the file on this machine, with "
                "'/' between folders"};
  }
  if (isBlank(path.back()) || isBlank(path.front())) {
    return {"list-blank",
            std::string("the path ") + (isBlank(path.back()) ? "ends" : "begins") +
                " with a blank, which a sync takes as part of the file's name: remove it"};
  }
  return {};
}

}  // namespace

std::vector<std::string> ModelCheck::checkListLines(const std::string& listPath,
                                                    std::vector<Finding>* findings,
                                                    FileSummary* summary) {
  std::vector<std::string> paths;
  summary->file = listPath;
  summary->findingsBegin = findings->size();
  auto add = [&](size_t line, Severity severity, std::string code, std::string message) {
    findings->push_back({listPath, static_cast<int32_t>(line), 0, severity, std::move(code),
                         std::move(message)});
    if (severity == Severity::Error) ++summary->errors;
    if (severity == Severity::Warning) ++summary->warnings;
  };
  std::string text;
  std::string why = whyNotReadable(listPath);
  if (!why.empty()) {
    add(0, Severity::Error, "list-unreadable",
        "the model list cannot be opened: " + why +
            "; a sync stops (\"Cannot open file with XML descriptions\")");
  } else if (const posixio::Status read = posixio::readFile(listPath, &text, orvend::kMostListBytes);
             !read.ok()) {
    // As large a list as the sync refuses is not read to its end here either.
    why = read.text();
    add(0, Severity::Error, "list-unreadable",
        "the model list cannot be read: " + why + "; a sync stops and writes nothing");
  }
  if (!why.empty()) {
    summary->findingsEnd = findings->size();
    return paths;
  }
  const orvend::ModelListText lines = orvend::splitModelList(text);
  bool relativeTold = false;
  for (const orvend::ListLine& entry : lines.entries) {
    if (entry.text.find('\0') != std::string_view::npos) {
      add(entry.number, Severity::Error, "list-zero-byte",
          "the line holds a zero byte, and a sync skips it");
      continue;
    }
    const std::string path(entry.text);
    // A mistake is told where the path names nothing; a file whose name
    // really is so is the author's choice.
    if (!whyNotReadable(path).empty()) {
      if (LineMistake m = lineMistake(entry.text, entry.number == 1); !m.code.empty()) {
        add(entry.number, Severity::Error, std::move(m.code),
            std::move(m.message) + "; a sync skips the line (\"Error reading XML file\")");
        continue;
      }
    }
    paths.push_back(path);
    if (!relativeTold && entry.text[0] != '/') {
      add(entry.number, Severity::Note, "relative-path",
          "a relative path is taken from the directory the sync runs in, not from the list's "
          "folder; here it is taken from the current directory");
      relativeTold = true;
    }
  }
  // The list ends at its first empty line; a sync names the lines after it
  // that name anything and fails.
  for (const orvend::ListLine& unread : lines.unread) {
    add(unread.number, Severity::Error, "list-not-read",
        "the line is never read: the list ends at the empty line " +
            std::to_string(lines.endLine) + "; remove that line to have it read");
  }
  summary->findingsEnd = findings->size();
  return paths;
}

std::vector<FileSummary> ModelCheck::checkModelList(const std::string& listPath,
                                                    std::vector<Finding>* findings) {
  std::vector<FileSummary> summaries(1);
  const std::vector<std::string> paths = checkListLines(listPath, findings, &summaries[0]);
  for (const std::string& path : paths) summaries.push_back(checkModelFile(path, findings));
  return summaries;
}

FileSummary ModelCheck::checkLoadedFile(const std::string& path, const xmldom::Document& document,
                                        const xmldom::Node& root, std::vector<Finding>* findings) {
  FileSummary summary;
  summary.file = path;
  summary.findingsBegin = findings->size();
  // A state of this call's own: the host checks the files a conduit's
  // workers load on their threads, several at once.
  State own;
  FileCheck(own.context, path, findings, &summary).runOnLoaded(document, root);
  summary.findingsEnd = findings->size();
  sortByPlace(findings, summary.findingsBegin);
  // The sync stores the file as written: what makes it unusable as written
  // is a warning there, not a refusal.
  for (size_t i = summary.findingsBegin; i < summary.findingsEnd; ++i) {
    Finding& f = (*findings)[i];
    if (f.severity != Severity::Error) continue;
    f.severity = Severity::Warning;
    --summary.errors;
    ++summary.warnings;
  }
  return summary;
}

}  // namespace check
