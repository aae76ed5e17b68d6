#include "check/ModelCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "codepage/CodePage.h"
#include "handheld/Packers.h"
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
bool isPlainNumber(std::string_view text) {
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

// The findings of one model description.
class FileCheck {
 public:
  // REQUIRES: context.walkObserver is the check's WalkRecorder.
  FileCheck(orvend::TransferContext& context, const std::string& path,
            std::vector<Finding>* findings, FileSummary* summary)
      : context_(context), path_(path), findings_(findings), summary_(summary) {}

  void run(unsigned* modelNumber);

 private:
  void add(const Node* at, Severity severity, std::string code, std::string message);
  std::string where(const Node* at) const;  // " (line L)" of an earlier element

  bool load();
  void walkTree(const Node& node, WalkPart part);
  void checkElement(const Node& node, WalkPart part, std::string_view keyword);
  void checkUnknown(const Node& node, WalkPart part);
  void checkText(const Node& node, std::string_view keyword);
  void checkAttributes(const Node& node, std::string_view keyword);
  void checkModel();
  void checkPagesAndRows();
  void checkVariables();
  void checkMatrix();
  std::string nameOf(const Node& node) const { return std::string(node.nodeNameView()); }
  bool holdsRecognised(const Node& node) const;
  bool hasAncestor(const Node* node, std::string_view name) const;
  WalkRecorder& recorder() const { return *static_cast<WalkRecorder*>(context_.walkObserver); }

  orvend::TransferContext& context_;  // the check's tables and the file's PendingModel
  const std::string& path_;
  std::vector<Finding>* findings_;
  FileSummary* summary_;
  std::unique_ptr<xmldom::Document> document_;
  const Node* root_ = nullptr;
  std::unordered_map<const Node*, const Node*> parents_;
};

void FileCheck::add(const Node* at, Severity severity, std::string code, std::string message) {
  Finding f;
  f.file = path_;
  if (at != nullptr && document_) document_->getPosition(at, &f.line, &f.column);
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

// Reads the whole regular file at path into *bytes; why it could not, or
// empty.
std::string readRegularFile(const std::string& path, std::string* bytes) {
  posixio::UniqueFd fd;
  posixio::Status status = posixio::openRegularFile(path, &fd);
  if (status.ok()) status = posixio::readAll(fd.get(), bytes);
  return status.ok() ? std::string() : status.text();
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
  if (xmldom::createDocument(&document_) != xmldom::kOk) {
    add(nullptr, Severity::Error, "unreadable", "there is not enough memory to load the file");
    return false;
  }
  document_->putKeepPositions(true);
  const xmldom::HResult rc = orvend::requestLoad(*document_, orvend::toWideString(path_));
  std::unique_ptr<xmldom::ParseError> error;
  int32_t code = 0;
  if (rc < 0 || document_->getParseError(&error) < 0 || !error || error->getErrorCode(&code) < 0) {
    add(nullptr, Severity::Error, "unreadable", "the file could not be loaded");
    return false;
  }
  if (code == 0) return document_->queryNode(&root_) == xmldom::kOk && root_ != nullptr;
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

void FileCheck::run(unsigned* modelNumber) {
  if (!load()) return;
  // The sync's own reading of the document, watched.
  recorder().clear();
  orvend::readLoadedModel(context_, *root_, static_cast<uint16_t>(*modelNumber));

  walkTree(*root_, WalkPart::Model);
  checkModel();
  checkPagesAndRows();
  checkVariables();
  checkMatrix();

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
    parents_[child] = &node;
    if (child->nodeType() != NodeType::Element) continue;
    const WalkRecorder::Visit* visit = recorder().visitOf(child);
    if (visit == nullptr) continue;  // inside an element whose text is read: checkText tells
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
  } else if (t == NodeType::Element) {
    const bool takesAttributeName = keyword == "page" || keyword == "row" || keyword == "beta";
    add(&node, Severity::Warning, "no-text",
        quote(name) + " begins with the element " + quote(nameOf(first)) +
            (takesAttributeName ? ", so its text is the name of its last attribute"
                                : ", so its text is empty"));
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
    if (!isPlainNumber(value)) {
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

// The elements of one variable the variable walk reached, by keyword.
struct VariableNodes {
  const Node* var = nullptr;
  std::map<std::string_view, std::vector<const Node*>> fields;
  const Node* last(std::string_view k) const {
    const auto found = fields.find(k);
    return found == fields.end() ? var : found->second.back();
  }
};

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

void FileCheck::checkVariables() {
  const orvend::PendingModel& pending = context_.pending;
  std::set<uint16_t> pages;
  for (size_t i = 0; i < pending.pagesFilled && i < pending.pages.size(); ++i) {
    if (pending.pages[i]) pages.insert(pending.pages[i]->number);
  }
  const std::vector<VariableNodes> nodes = variableNodes(recorder());
  for (size_t i = 0; i < nodes.size() && i < pending.variablesFilled; ++i) {
    const orvend::VariableRecord* var = pending.variables[i].get();
    if (var == nullptr) continue;
    const VariableNodes& n = nodes[i];
    const std::string who = "variable " + std::to_string(var->variableNumber) +
                            (var->name ? " (" + shownText(var->name) + ")" : std::string());
    for (const auto& [keyword, list] : n.fields) {
      if (list.size() > 1) {
        add(list.back(), Severity::Warning, "repeated-element",
            "a second " + quote(std::string(keyword)) + " in " + who + " replaces the first" +
                where(list.front()));
      }
    }
    // The words of "type" and "input".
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
    if (n.fields.count("page") == 0) {
      add(n.var, Severity::Warning, "page-not-found",
          who + " has no 'page', so the handheld shows it on no page");
    } else if (pages.count(var->page) == 0) {
      add(n.last("page"), Severity::Warning, "page-not-found",
          who + " is on page " + std::to_string(var->page) +
              ", which is not among the model's pages, so the handheld shows it nowhere");
    }
    if (const auto p = n.fields.find("page"); p != n.fields.end()) {
      std::string text;
      orvend::readFirstChildText(*p->second.back(), &text);
      if (!isPlainNumber(text)) {
        add(p->second.back(), Severity::Warning, "bad-number",
            "the page of " + who + " is \"" + shown(text) +
                "\", which is not a number of 0 to 65535: it is stored as " +
                std::to_string(var->page));
      }
    }
    // The value list.
    if (var->inputStyle == orvend::kInputContinuous) {
      if (var->values || var->encoding) {
        add(n.last(var->values ? "values" : "encoding"), Severity::Warning, "unused-value-list",
            who + " has continuous input, so its 'values' and 'encoding' are not used");
      }
      continue;
    }
    for (const char* k : {"values", "encoding"}) {
      const orvend::Text& text = std::string_view(k) == "values" ? var->values : var->encoding;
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
    if (!var->values || !var->encoding) continue;
    const size_t codes = fields(*var->encoding).size();
    const size_t values = fields(*var->values).size();
    const bool ranges = var->kind == orvend::kKindCategorized;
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
}

// The covariance matrix of the coefficients, when the model has one: a row
// per coefficient, each of one value per coefficient. How many
// coefficients the variables take is the model's own (a categorical
// variable may take one per code or one per code after the first), so that
// is not checked.
void FileCheck::checkMatrix() {
  const orvend::PendingModel& pending = context_.pending;
  if (!pending.model || !pending.model->betas || pending.model->betas->empty()) return;
  const size_t coefficients = fields(*pending.model->betas).size();
  const Node* matrix = nullptr;
  for (const auto& v : recorder().visits()) {
    if (v.part == WalkPart::Model && v.keyword == "matrix" && matrix == nullptr) matrix = v.node;
  }
  if (pending.rowsFilled == 0) return;
  if (pending.rowsFilled != coefficients) {
    add(matrix, Severity::Warning, "matrix-size",
        "the matrix has " + std::to_string(pending.rowsFilled) + " rows for " +
            std::to_string(coefficients) +
            " coefficients: a covariance matrix has one row per coefficient");
  }
  size_t row = 0;
  for (const auto& v : recorder().visits()) {
    if (v.part != WalkPart::Model || v.keyword != "row") continue;
    if (row >= pending.rowsFilled) break;
    const orvend::NumberedText* record = pending.matrixRows[row++].get();
    if (record == nullptr || !record->text) continue;
    const size_t values = fields(*record->text).size();
    if (values != coefficients) {
      add(v.node, Severity::Warning, "matrix-size",
          "matrix row " + std::to_string(row) + " has " + std::to_string(values) +
              " values for " + std::to_string(coefficients) +
              " coefficients: it needs one value per coefficient");
    }
  }
}

}  // namespace

// The check's own transfer state, its trace off, and what its walks reach.
struct ModelCheck::State {
  orvend::TransferContext context;
  WalkRecorder recorder;
};

ModelCheck::ModelCheck() : state_(std::make_unique<State>()) {
  state_->context.traceShown = false;
  state_->context.walkObserver = &state_->recorder;
}

ModelCheck::~ModelCheck() = default;

FileSummary ModelCheck::checkModelFile(const std::string& path, std::vector<Finding>* findings) {
  FileSummary summary;
  summary.file = path;
  summary.findingsBegin = findings->size();
  FileCheck(state_->context, path, findings, &summary).run(&nextModelNumber_);
  summary.findingsEnd = findings->size();
  // By place, those about the whole file first; findings at one place keep
  // the order they were made in.
  std::stable_sort(findings->begin() + static_cast<std::ptrdiff_t>(summary.findingsBegin),
                   findings->end(), [](const Finding& a, const Finding& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
  return summary;
}

std::vector<FileSummary> ModelCheck::checkModelList(const std::string& listPath,
                                                    std::vector<Finding>* findings) {
  std::vector<FileSummary> summaries;
  FileSummary list;
  list.file = listPath;
  list.findingsBegin = findings->size();
  auto add = [&](int32_t line, Severity severity, std::string code, std::string message) {
    findings->push_back({listPath, line, line > 0 ? 1 : 0, severity, std::move(code),
                         std::move(message)});
    if (severity == Severity::Error) ++list.errors;
    if (severity == Severity::Warning) ++list.warnings;
  };
  if (const std::string why = whyNotReadable(listPath); !why.empty()) {
    add(0, Severity::Error, "list-unreadable",
        "the model list cannot be opened: " + why +
            "; a sync stops (\"Cannot open file with XML descriptions\")");
    list.findingsEnd = findings->size();
    summaries.push_back(list);
    return summaries;
  }
  std::string text;
  if (const std::string why = readRegularFile(listPath, &text); !why.empty()) {
    add(0, Severity::Error, "list-unreadable",
        "the model list cannot be read: " + why + "; a sync stops and writes nothing");
    list.findingsEnd = findings->size();
    summaries.push_back(list);
    return summaries;
  }
  const orvend::ModelListText lines = orvend::splitModelList(text);
  bool relativeTold = false;
  for (const orvend::ListLine& entry : lines.entries) {
    const int32_t line = static_cast<int32_t>(entry.number);
    if (entry.text.find('\0') != std::string_view::npos) {
      add(line, Severity::Error, "list-zero-byte",
          "the line holds a zero byte, and a sync skips it");
      continue;
    }
    if (!relativeTold && entry.text[0] != '/') {
      add(line, Severity::Note, "relative-path",
          "a relative path is taken from the directory the sync runs in, not from the list's "
          "folder; here it is taken from the current directory");
      relativeTold = true;
    }
  }
  // The list ends at its first empty line; a sync names the lines after it
  // that name anything and fails.
  for (const orvend::ListLine& unread : lines.unread) {
    add(static_cast<int32_t>(unread.number), Severity::Error, "list-not-read",
        "the line is never read: the list ends at the empty line " +
            std::to_string(lines.endLine));
  }
  list.findingsEnd = findings->size();
  summaries.push_back(list);
  for (const orvend::ListLine& entry : lines.entries) {
    if (entry.text.find('\0') != std::string_view::npos) continue;
    summaries.push_back(checkModelFile(std::string(entry.text), findings));
  }
  return summaries;
}

}  // namespace check
