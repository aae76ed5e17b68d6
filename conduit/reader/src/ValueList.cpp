#include "reader/ValueList.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/FieldList.h"

namespace orvend {

namespace {

// A values field, or an empty text where the values text has too few.
std::string_view fieldAt(const std::vector<std::string_view>& fields, size_t i) {
  return i < fields.size() ? fields[i] : std::string_view();
}

// The label of item i of n for a categorized variable: the range below,
// between or above the cut points values[0 .. n-2].
std::string rangeLabel(const std::vector<std::string_view>& values, size_t i, size_t n) {
  std::string label;
  if (i == 0) {
    label.append("< ").append(fieldAt(values, 0));
  } else if (i == n - 1) {
    label.append(fieldAt(values, n - 2)).append(" <");
  } else {
    label.append(fieldAt(values, i - 1)).append(" - ").append(fieldAt(values, i));
  }
  return label;
}

std::string_view textOrEmpty(const Text& text) {
  return text ? std::string_view(*text) : std::string_view();
}

}  // namespace

void buildValueList(PendingModel& pending, uint16_t valueListId, const Text& values,
                    const Text& encoding, uint16_t kind) {
  const std::vector<std::string_view> valueFields = splitFields(textOrEmpty(values));
  const std::vector<std::string_view> codeFields = splitFields(textOrEmpty(encoding));
  const size_t n = codeFields.size();
  for (size_t i = 0; i < n; ++i) {
    auto item = std::make_unique<ValueItem>();
    item->valueListId = valueListId;
    item->index = static_cast<uint16_t>(i);
    item->code = std::string(codeFields[i]);
    item->label = kind == kKindCategorized ? rangeLabel(valueFields, i, n)
                                           : std::string(fieldAt(valueFields, i));
    pending.valueItems.push_back(std::move(item));
    ++pending.counts.valueItemCount;
  }
}

}  // namespace orvend
