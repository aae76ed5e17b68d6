#include "export/ModelDescription.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "codepage/CodePage.h"
#include "export/XmlText.h"
#include "inspect/HandheldImage.h"
#include "transfer/FieldList.h"
#include "transfer/ModelRefusal.h"
#include "transfer/ModelTables.h"

namespace modelexport {
namespace {

using inspect::InspectedModel;
using inspect::InspectedVariable;
using inspect::Problem;
using inspect::Table;
using orvend::NumberedText;
using orvend::Text;
using orvend::ValueItem;

std::string num(size_t n) { return std::to_string(n); }

const std::string& textOf(const Text& text) {
  static const std::string kEmpty;
  return text ? *text : kEmpty;
}

// A handheld text shown in a message.
std::string codepageText(std::string_view ansi) { return codepage::ansiToUtf8(ansi); }

// The record a problem belongs to, and how the message names the text.
struct Origin {
  Table table;
  std::optional<size_t> record;
  std::string what;  // "the title of model 1"
};

class DescriptionWriter {
 public:
  DescriptionWriter(const InspectedModel& m, size_t position, std::vector<Problem>* problems)
      : m_(m), position_(position), problems_(problems) {}

  std::string run() {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    writeModel();
    return std::move(out_);
  }

 private:
  void problem(Table table, std::optional<size_t> record, std::string message) {
    problems_->push_back({inspect::expectedDatabase(table).name, record, std::move(message)});
  }

  std::string modelName() const { return "model " + num(m_.model.modelNumber); }

  Origin modelOrigin(const char* field) const {
    return {Table::Models, m_.record, std::string("the ") + field + " of " + modelName()};
  }

  void indent(int depth) { out_.append(2 * static_cast<size_t>(depth), ' '); }

  // Reports a byte of text that no XML file can carry, if it has one.
  void checkCarried(std::string_view text, const Origin& origin) {
    std::string ignored;
    if (auto refused = appendXmlText(text, TextPlace::Content, &ignored)) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", *refused);
      problem(origin.table, origin.record,
              origin.what + " holds the control character " + code +
                  ", which an XML file cannot carry; it is written as U+FFFD");
    }
  }

  // Appends text, reporting under origin what cannot be carried; a null
  // origin when the parts of the text have been checked one by one.
  void appendText(std::string_view text, TextPlace place, const Origin* origin) {
    if (appendXmlText(text, place, &out_) && origin) checkCarried(text, *origin);
  }

  // <name attributes>text</name> on a line of its own. The reader takes an
  // element's text from its first child: a white-space-only text needs
  // xml:space="preserve" to be kept, and an empty text is either no element
  // at all (optional) or an empty CDATA section, for the elements whose
  // reader would otherwise take their attribute's name as the text. The
  // attributes come after xml:space, since the reader uses the last one.
  void textElement(int depth, const char* name, std::string_view text, const Origin* origin,
                   std::string_view attributes = {}, bool optional = true) {
    if (text.empty() && optional) return;
    indent(depth);
    out_.append("<").append(name);
    if (needsPreservedSpace(text)) out_.append(" xml:space=\"preserve\"");
    out_.append(attributes).append(">");
    if (text.empty()) {
      out_.append("<![CDATA[]]>");
    } else {
      appendText(text, TextPlace::Content, origin);
    }
    out_.append("</").append(name).append(">\n");
  }

  void writeModel() {
    const orvend::ModelRecord& model = m_.model;
    out_.append("<linLogModel title=\"");
    const Origin title = modelOrigin("title");
    appendText(textOf(model.title), TextPlace::Attribute, &title);
    out_.append("\">\n");
    modelText("description", model.description);
    modelText("author", model.author);
    modelText("date", model.date);
    modelText("outcome", model.outcome);
    writePages();
    writeVariables();
    writeBetas();
    modelText("MSE", model.mse);
    writeDisplayCI();
    writeMatrix();
    out_.append("</linLogModel>\n");
  }

  void modelText(const char* element, const Text& text) {
    const Origin origin = modelOrigin(element);
    textElement(1, element, textOf(text), &origin);
  }

  void writeNumberedTexts(const char* list, const char* element, const char* what,
                          const std::vector<NumberedText>& records,
                          const std::vector<size_t>& recordIndexes, Table table) {
    if (records.empty()) return;
    indent(1);
    out_.append("<").append(list).append(">\n");
    for (size_t i = 0; i < records.size(); ++i) {
      const NumberedText& r = records[i];
      const Origin origin{
          table, recordIndexes[i],
          std::string("the text of ") + what + " " + num(r.number) + " of " + modelName()};
      // The number is the attribute's leading decimal number, so its decimal
      // form gives it back exactly.
      textElement(2, element, textOf(r.text), &origin, " number=\"" + num(r.number) + "\"", false);
    }
    indent(1);
    out_.append("</").append(list).append(">\n");
  }

  // The model's pageCount is the number of "page" elements inside "pages",
  // counted wherever they stand, and each page the reader visits sets it; a
  // page it visits outside "pages" is not kept. So a count above the pages
  // held is given back by one page outside "pages" that holds the missing
  // ones inside a "pages" of its own, where the reader counts but never
  // visits them.
  void writePages() {
    writeNumberedTexts("pages", "page", "page", m_.pages, m_.pageRecords, Table::Pages);
    if (!m_.record) return;  // no Orvend-Th01: the count is not known
    const size_t count = m_.model.pageCount;
    const size_t held = m_.pages.size();
    if (count < held) {
      problem(Table::Models, m_.record,
              modelName() + " has pageCount " + num(count) + " but " + num(held) +
                  " pages: a model description always counts every page it gives");
      return;
    }
    if (count == held) return;
    indent(1);
    out_.append("<!-- pageCount " + num(count) + " with " + num(held) +
                " pages: this page adds none and keeps the count -->\n");
    indent(1);
    out_.append("<page><pages>");
    for (size_t i = held; i < count; ++i) out_.append("<page/>");
    out_.append("</pages></page>\n");
  }

  void writeVariables() {
    if (m_.variables.empty()) return;
    indent(1);
    out_.append("<variables>\n");
    for (size_t k = 0; k < m_.variables.size(); ++k) writeVariable(m_.variables[k], k + 1);
    indent(1);
    out_.append("</variables>\n");
  }

  void writeVariable(const InspectedVariable& v, size_t variableNumber) {
    const orvend::VariableRecord& var = v.variable;
    const std::string name = "variable " + num(var.variableNumber) + " of " + modelName();
    const auto text = [&](const char* element, const char* field, std::string_view value) {
      const Origin origin{Table::Variables, v.record, std::string("the ") + field + " of " + name};
      textElement(3, element, value, &origin);
    };
    indent(2);
    out_.append("<var>\n");
    text("name", "name", textOf(var.name));
    // An unknown code has no word; inspecting reports it, and no word gives 0.
    text("type", "type", inspect::kindWord(var.kind));
    text("input", "input style", inspect::inputStyleWord(var.inputStyle));
    if (var.inputStyle != orvend::kInputContinuous) writeValueList(v, name);
    text("default", "default", textOf(var.defaultValue));
    text("dummy", "dummy", textOf(var.dummy));
    text("page", "page", num(var.page));
    indent(2);
    out_.append("</var>\n");

    // Inspecting reports an extra text and a value-list key that the
    // variable's own numbers do not give; what is left is the key a sync of
    // the export would give, at the model's place in it.
    const size_t key = orvend::valueListKey(uint32_t(position_), variableNumber);
    const bool listed = var.inputStyle != orvend::kInputContinuous;
    if (listed && (variableNumber > orvend::kMaxValueListVariables || key > 65535))
      problem(Table::Variables, v.record,
              name + " has a value list, which variable " + num(variableNumber) + " of model " +
                  num(position_) + " cannot have (its list would be " + num(key) +
                  "): a sync refuses the whole model");
  }

  // The values text and the encoding text, split at ';', give one item per
  // encoding field: its code, and its label (the values field, or for a
  // categorized variable the range around the cut points).
  void writeValueList(const InspectedVariable& v, const std::string& name) {
    if (v.items.empty()) return;  // inspecting reports the missing items
    std::string values;
    std::string encoding;
    const bool ranges = v.variable.kind == orvend::kKindCategorized;
    const std::vector<std::string> cuts = ranges ? cutPoints(v, name) : std::vector<std::string>{};
    for (size_t i = 0; i < v.items.size(); ++i) {
      const ValueItem& item = v.items[i];
      const std::string item_name = "value item " + num(i) + " of " + name;
      const size_t record = v.itemRecords[i];
      checkCarried(textOf(item.code), {Table::ValueItems, record, "the code of " + item_name});
      checkCarried(textOf(item.label), {Table::ValueItems, record, "the label of " + item_name});
      if (i > 0) encoding += ';';
      encoding += textOf(item.code);
      checkNoSemicolon(textOf(item.code), record, "the code of " + item_name);
      if (!ranges) {
        if (i > 0) values += ';';
        values += textOf(item.label);
        checkNoSemicolon(textOf(item.label), record, "the label of " + item_name);
      }
    }
    for (size_t i = 0; i < cuts.size(); ++i) {
      if (i > 0) values += ';';
      values += cuts[i];
    }
    // Each code and label is checked above, by its own record.
    textElement(3, "values", values, nullptr);
    textElement(3, "encoding", encoding, nullptr);
  }

  void checkNoSemicolon(std::string_view text, size_t record, const std::string& what) {
    if (text.find(';') == std::string_view::npos) return;
    problem(Table::ValueItems, record,
            what + " holds a ';', which separates the entries of a value list");
  }

  // The cut points whose ranges are the labels of a categorized variable:
  // "< c0", then "c0 - c1", "c1 - c2", ..., and "c(n-2) <" for the last of
  // n >= 2 items. Each label is read knowing the cut point before it, so a
  // cut point holding " - " or "<" is still told apart. Inspecting reports a
  // label that is not the range its neighbour requires; the cut point is
  // then guessed, so that the rest of the list is still written.
  std::vector<std::string> cutPoints(const InspectedVariable& v, const std::string& name) {
    const size_t n = v.items.size();
    std::vector<std::string> cuts;
    for (size_t i = 0; i < n; ++i) {
      std::string_view label = textOf(v.items[i].label);
      std::string cut;
      if (i == 0) {
        cut = label.starts_with("< ") ? std::string(label.substr(2)) : guessedCut(v, i);
      } else if (i == n - 1) {
        break;  // the last range adds no cut point
      } else {
        const std::string prefix = cuts.back() + " - ";
        cut =
            label.starts_with(prefix) ? std::string(label.substr(prefix.size())) : guessedCut(v, i);
      }
      if (cut.find(';') != std::string::npos)
        problem(Table::ValueItems, v.itemRecords[i],
                "the cut point \"" + codepageText(cut) + "\" in value item " + num(i) + " of " +
                    name + " holds a ';', which separates the entries of a value list");
      cuts.push_back(std::move(cut));
    }
    return cuts;
  }

  // After a label that is no range: cut point i as the next label shows it,
  // so that one damaged label is reported once and not again by the next.
  // The only label of a one-item list has no next: it stands as its own cut.
  static std::string guessedCut(const InspectedVariable& v, size_t i) {
    if (i + 1 == v.items.size()) return textOf(v.items[i].label);
    const std::string& next = textOf(v.items[i + 1].label);
    if (i + 2 == v.items.size()) {
      if (next.ends_with(" <")) return next.substr(0, next.size() - 2);
    } else if (size_t dash = next.find(" - "); dash != std::string::npos) {
      return next.substr(0, dash);
    }
    return textOf(v.items[i].label);
  }

  // The beta elements' texts are joined with ';', except that a join onto an
  // empty text adds no ';'. So the fields of the coefficient text are the
  // betas, but for leading empty fields: those go with the first field that
  // is not empty, into the first beta.
  void writeBetas() {
    const std::string& betas = textOf(m_.model.betas);
    if (betas.empty()) return;
    const std::vector<std::string_view> fields = orvend::splitFields(betas);
    size_t first = 0;
    while (first + 1 < fields.size() && fields[first].empty()) ++first;
    indent(1);
    out_.append("<betas>\n");
    const Origin origin = modelOrigin("coefficients");
    const size_t firstEnd =
        static_cast<size_t>(fields[first].data() - betas.data()) + fields[first].size();
    textElement(2, "beta", std::string_view(betas).substr(0, firstEnd), &origin, {}, false);
    for (size_t i = first + 1; i < fields.size(); ++i) {
      if (fields[i].empty()) {
        indent(2);
        out_.append("<beta/>\n");
      } else {
        textElement(2, "beta", fields[i], &origin);
      }
    }
    indent(1);
    out_.append("</betas>\n");
  }

  void writeDisplayCI() {
    // Inspecting reports a showCI other than 0 and 1, and a reserved byte
    // other than 0.
    const orvend::ModelRecord& model = m_.model;
    indent(1);
    out_.append(model.showCI == 1 ? "<displayCI>Yes</displayCI>\n" : "<displayCI>No</displayCI>\n");
  }

  void writeMatrix() {
    writeNumberedTexts("matrix", "row", "matrix row", m_.matrixRows, m_.rowRecords,
                       Table::MatrixRows);
  }

  const InspectedModel& m_;
  const size_t position_;
  std::vector<Problem>* problems_;
  std::string out_;
};

// One record's place in a table and the order a sync would give it.
struct Placed {
  size_t record;
  size_t model;     // position of its model
  size_t variable;  // position of its variable in the model (Orvend-Th06), else 0
  std::string what;
};

void checkOrder(Table table, std::vector<Placed> placed, std::vector<Problem>* problems) {
  std::sort(placed.begin(), placed.end(),
            [](const Placed& a, const Placed& b) { return a.record < b.record; });
  std::pair<size_t, size_t> latest{0, 0};
  for (const Placed& p : placed) {
    const std::pair<size_t, size_t> key{p.model, p.variable};
    if (key < latest) {
      problems->push_back({inspect::expectedDatabase(table).name, p.record,
                           p.what + " stands after the records of a later " +
                               (table == Table::ValueItems ? "variable" : "model") +
                               "; a sync writes them in the order of the model list"});
    } else {
      latest = key;
    }
  }
}

}  // namespace

std::string modelDescription(const InspectedModel& m, size_t position,
                             std::vector<Problem>* problems) {
  return DescriptionWriter(m, position, problems).run();
}

void checkRecordOrder(const inspect::Inspection& inspection, std::vector<Problem>* problems) {
  std::vector<Placed> pages, variables, rows, items;
  for (size_t mi = 0; mi < inspection.models.size(); ++mi) {
    const InspectedModel& m = inspection.models[mi];
    const std::string of = " of model " + num(m.model.modelNumber);
    for (size_t i = 0; i < m.pages.size(); ++i)
      pages.push_back({m.pageRecords[i], mi, 0, "page " + num(m.pages[i].number) + of});
    for (size_t i = 0; i < m.matrixRows.size(); ++i)
      rows.push_back({m.rowRecords[i], mi, 0, "matrix row " + num(m.matrixRows[i].number) + of});
    for (size_t k = 0; k < m.variables.size(); ++k) {
      const InspectedVariable& v = m.variables[k];
      const std::string name = "variable " + num(v.variable.variableNumber) + of;
      variables.push_back({v.record, mi, 0, name});
      for (size_t i = 0; i < v.items.size(); ++i)
        items.push_back({v.itemRecords[i], mi, k, "value item " + num(i) + " of " + name});
    }
  }
  checkOrder(Table::Pages, std::move(pages), problems);
  checkOrder(Table::Variables, std::move(variables), problems);
  checkOrder(Table::MatrixRows, std::move(rows), problems);
  checkOrder(Table::ValueItems, std::move(items), problems);
}

}  // namespace modelexport
