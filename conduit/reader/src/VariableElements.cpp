#include <cstdio>
#include <string>
#include <utility>

#include "ConsoleText.h"
#include "reader/DomText.h"
#include "reader/ModelElements.h"
#include "reader/WalkObserver.h"
#include "transfer/ModelTables.h"

namespace orvend {

namespace {

// Buffers of one visit, reused from node to node: a visit is done with its
// name and work text before it visits its children.
struct VariableVisit {
  explicit VariableVisit(const TransferContext& c) : context(c) {}
  const TransferContext& context;
  std::string text;  // the visit's work text; starts empty
  std::string console;
};

enum class Field { Name, Type, Input, Values, Encoding, Default, Dummy, Page, Var };

struct FieldElement {
  std::string_view name;
  Field field;
  std::string_view label;  // the trace shows label, the text and "; "
};
constexpr FieldElement kFieldElements[] = {
    {"name", Field::Name, "Name: "},
    {"type", Field::Type, "Type: "},
    {"input", Field::Input, "Input: "},
    {"values", Field::Values, "Values: "},
    {"encoding", Field::Encoding, "Encoding: "},
    {"default", Field::Default, "Default: "},
    {"dummy", Field::Dummy, "Dummy: "},
    {"page", Field::Page, "Page: "},
    {"var", Field::Var, {}},
};

const FieldElement* fieldElementFor(std::string_view name) {
  for (const FieldElement& element : kFieldElements) {
    if (isName(name, element.name)) return &element;
  }
  return nullptr;
}

// Takes the work text over: the visit is done with it.
void storeField(Field field, std::string& text, VariableRecord& variable) {
  switch (field) {
    case Field::Name:
      variable.name = std::move(text);
      break;
    case Field::Type:
      // Any other word keeps the field's old code.
      codeOfWord(kKindWords, text, &variable.kind);
      break;
    case Field::Input:
      codeOfWord(kInputStyleWords, text, &variable.inputStyle);
      break;
    case Field::Values:
      variable.values = std::move(text);
      break;
    case Field::Encoding:
      variable.encoding = std::move(text);
      break;
    case Field::Default:
      variable.defaultValue = std::move(text);
      break;
    case Field::Dummy:
      variable.dummy = std::move(text);
      break;
    case Field::Page:
      variable.page = leadingNumber(text);
      break;
    case Field::Var:
      break;
  }
}

void visitVariableNode(const xmldom::Node& node, VariableVisit& v, VariableRecord& variable) {
  const std::string_view name = node.nodeNameView();
  v.text.clear();
  const FieldElement* element = fieldElementFor(name);
  if (WalkObserver* observer = v.context.walkObserver) {
    observer->reached(WalkPart::Variable, node, element != nullptr ? element->name : "");
  }
  if (element != nullptr && element->field != Field::Var) {
    readFirstChildText(node, &v.text);
    printPieces(v.context, {element->label, consoleText(v.text, &v.console), "; "});
    storeField(element->field, v.text, variable);
    return;  // a recognised element ends the descent
  }
  if (element == nullptr) printPieces(v.context, {name, "\n"});
  forEachChild(node, [&](const xmldom::Node& child) { visitVariableNode(child, v, variable); });
}

}  // namespace

const std::vector<std::string_view>& variableElementNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const FieldElement& element : kFieldElements) all.push_back(element.name);
    return all;
  }();
  return names;
}

ElementReads variableElementReads(std::string_view keyword) {
  // Every field element but "var" (whose children are visited) is read as
  // its first child's text.
  const FieldElement* element = keyword.empty() ? nullptr : fieldElementFor(keyword);
  return {element != nullptr && element->field != Field::Var, false};
}

void extractVariable(TransferContext& context, const xmldom::Node& node) {
  VariableVisit visit(context);
  visitVariableNode(node, visit, *context.pending.currentVariable);
}

}  // namespace orvend
