// The byte layouts of the four kinds of handheld record, defined once: the
// conduit's packers write an entry through these definitions and the
// inspector decodes the handheld's records through the same ones, so that the
// two cannot drift apart.
//
// Rules every layout follows:
// - a U16 field is two bytes, most significant first;
// - a U8 field is one byte, copied unchanged;
// - a Text field is the text's bytes followed by one zero byte; an absent
//   text is the zero byte alone. Texts follow one another directly, with no
//   length and no alignment;
// - the record ends with the zero byte of its last text.
//
// Header-only; depends on the standard library and ModelTables.h alone (no
// Sync Manager call: the packers hand in the word converter).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/ModelTables.h"

namespace orvend {

enum class FieldKind : uint8_t { U16, U8, Text };

// One field of a layout, as the inspector sees it.
struct FieldSpec {
  FieldKind kind;
  const char* name;
};

// One field of a layout bound to the member of the record it comes from.
// Exactly one of the three member pointers is set, the one that matches kind.
template <class Record>
struct Field {
  FieldKind kind;
  const char* name;
  uint16_t Record::*u16 = nullptr;
  uint8_t Record::*u8 = nullptr;
  Text Record::*text = nullptr;
};

template <class Record>
constexpr Field<Record> u16Field(const char* name, uint16_t Record::*member) {
  return {FieldKind::U16, name, member, nullptr, nullptr};
}
template <class Record>
constexpr Field<Record> u8Field(const char* name, uint8_t Record::*member) {
  return {FieldKind::U8, name, nullptr, member, nullptr};
}
template <class Record>
constexpr Field<Record> textField(const char* name, Text Record::*member) {
  return {FieldKind::Text, name, nullptr, nullptr, member};
}

// Th01 record, one per ModelRecord (Orvend-Th01). At least 13 bytes.
// OFFSET  SIZE  CONTENT
//   0      2    modelNumber
//   2      2    pageCount
//   4      1    showCI
//   5      1    reserved
//   6     text  title
//  next   text  mse
//  next   text  description
//  next   text  betas
//  next   text  author
//  next   text  date
//  next   text  outcome
inline constexpr std::array<Field<ModelRecord>, 11> kModelRecordFields = {{
    u16Field("modelNumber", &ModelRecord::modelNumber),
    u16Field("pageCount", &ModelRecord::pageCount),
    u8Field("showCI", &ModelRecord::showCI),
    u8Field("reserved", &ModelRecord::reserved),
    textField("title", &ModelRecord::title),
    textField("mse", &ModelRecord::mse),
    textField("description", &ModelRecord::description),
    textField("betas", &ModelRecord::betas),
    textField("author", &ModelRecord::author),
    textField("date", &ModelRecord::date),
    textField("outcome", &ModelRecord::outcome),
}};

// Th02 record (a page, Orvend-Th02) and Th05 record (a matrix row,
// Orvend-Th05), both from a NumberedText. At least 5 bytes.
// OFFSET  SIZE  CONTENT
//   0      2    modelNumber
//   2      2    number (the page's or the row's)
//   4     text  text (the page's name or the row's values)
inline constexpr std::array<Field<NumberedText>, 3> kNumberedTextFields = {{
    u16Field("modelNumber", &NumberedText::modelNumber),
    u16Field("number", &NumberedText::number),
    textField("text", &NumberedText::text),
}};

// Th03 record, one per VariableRecord (Orvend-Th03). At least 16 bytes; it
// always ends with the empty extraText, so the zero byte closing dummy is
// followed by one more. values and encoding are not part of the record.
// OFFSET  SIZE  CONTENT
//   0      2    modelNumber
//   2      2    variableNumber
//   4      2    page
//   6      2    kind
//   8      2    inputStyle
//  10      2    valueListId (0 without a value list)
//  12     text  name
//  next   text  defaultValue
//  next   text  dummy
//  next   text  extraText
inline constexpr std::array<Field<VariableRecord>, 10> kVariableRecordFields = {{
    u16Field("modelNumber", &VariableRecord::modelNumber),
    u16Field("variableNumber", &VariableRecord::variableNumber),
    u16Field("page", &VariableRecord::page),
    u16Field("kind", &VariableRecord::kind),
    u16Field("inputStyle", &VariableRecord::inputStyle),
    u16Field("valueListId", &VariableRecord::valueListId),
    textField("name", &VariableRecord::name),
    textField("defaultValue", &VariableRecord::defaultValue),
    textField("dummy", &VariableRecord::dummy),
    textField("extraText", &VariableRecord::extraText),
}};

// Th06 record, one per ValueItem (Orvend-Th06). At least 6 bytes.
// OFFSET  SIZE  CONTENT
//   0      2    valueListId
//   2      2    index
//   4     text  code
//  next   text  label
inline constexpr std::array<Field<ValueItem>, 4> kValueItemFields = {{
    u16Field("valueListId", &ValueItem::valueListId),
    u16Field("index", &ValueItem::index),
    textField("code", &ValueItem::code),
    textField("label", &ValueItem::label),
}};

// The record-independent view of a layout, for decoding.
template <class Record, size_t N>
constexpr std::array<FieldSpec, N> fieldSpecsOf(const std::array<Field<Record>, N>& fields) {
  std::array<FieldSpec, N> specs{};
  for (size_t i = 0; i < N; ++i) specs[i] = {fields[i].kind, fields[i].name};
  return specs;
}

inline constexpr auto kModelRecordSpecs = fieldSpecsOf(kModelRecordFields);
inline constexpr auto kNumberedTextSpecs = fieldSpecsOf(kNumberedTextFields);
inline constexpr auto kVariableRecordSpecs = fieldSpecsOf(kVariableRecordFields);
inline constexpr auto kValueItemSpecs = fieldSpecsOf(kValueItemFields);

struct RecordLayout {
  const char* name;  // "Th01", "Th02/Th05", "Th03", "Th06"
  std::span<const FieldSpec> fields;
};

inline constexpr RecordLayout kModelRecordLayout{"Th01", kModelRecordSpecs};
inline constexpr RecordLayout kNumberedTextLayout{"Th02/Th05", kNumberedTextSpecs};
inline constexpr RecordLayout kVariableRecordLayout{"Th03", kVariableRecordSpecs};
inline constexpr RecordLayout kValueItemLayout{"Th06", kValueItemSpecs};

// A text's length in a record: its bytes up to the first zero byte, since the
// zero byte ends it on the handheld.
inline size_t recordTextLength(const Text& text) { return text ? std::strlen(text->c_str()) : 0; }

// The packed length of entry under fields, whatever a buffer could hold;
// each text field's length without its end goes to (*textLengths)[i] when
// textLengths is given.
template <class Record, size_t N>
size_t packedSizeOf(const std::array<Field<Record>, N>& fields, const Record& entry,
                    std::array<size_t, N>* textLengths = nullptr) {
  size_t size = 0;
  for (size_t i = 0; i < N; ++i) {
    const Field<Record>& f = fields[i];
    switch (f.kind) {
      case FieldKind::U16:
        size += 2;
        break;
      case FieldKind::U8:
        size += 1;
        break;
      case FieldKind::Text: {
        const size_t length = recordTextLength(entry.*f.text);
        if (textLengths != nullptr) (*textLengths)[i] = length;
        size += length + 1;
        break;
      }
    }
  }
  return size;
}

// A packer's result when the record would not fit its buffer; nothing has
// been written then.
constexpr int32_t kRecordTooLarge = -1;

// Lays entry out from buffer[0], each text field i taking textLengths[i]
// bytes (as packedSizeOf found them), and returns the record's length. Each
// 16-bit field goes through toHandheld and the 16 bits it returns are stored
// unchanged. REQUIRES: buffer holds the packed size.
template <class Record, size_t N>
size_t writeFields(const std::array<Field<Record>, N>& fields, const Record& entry,
                   const std::array<size_t, N>& textLengths, uint8_t* buffer,
                   uint16_t (*toHandheld)(uint16_t)) {
  size_t pos = 0;
  for (size_t i = 0; i < N; ++i) {
    const Field<Record>& f = fields[i];
    switch (f.kind) {
      case FieldKind::U16: {
        const uint16_t word = toHandheld(entry.*f.u16);
        std::memcpy(buffer + pos, &word, 2);
        pos += 2;
        break;
      }
      case FieldKind::U8:
        buffer[pos++] = entry.*f.u8;
        break;
      case FieldKind::Text: {
        const size_t length = textLengths[i];
        if (length > 0) std::memcpy(buffer + pos, (entry.*f.text)->data(), length);
        pos += length;
        buffer[pos++] = 0;
        break;
      }
    }
  }
  return pos;
}

// Lays entry out from buffer[0] and returns the record's length, or
// kRecordTooLarge (writing nothing) when it would pass capacity; see
// writeFields. A text holding a zero byte is cut at it, so that the record
// still decodes field by field.
template <class Record, size_t N>
int32_t packFields(const std::array<Field<Record>, N>& fields, const Record& entry, uint8_t* buffer,
                   uint32_t capacity, uint16_t (*toHandheld)(uint16_t)) {
  // Each text's length is taken once, for the size and for the copy.
  std::array<size_t, N> textLength{};
  if (packedSizeOf(fields, entry, &textLength) > capacity) return kRecordTooLarge;
  return static_cast<int32_t>(writeFields(fields, entry, textLength, buffer, toHandheld));
}

// One decoded field: number holds a U16 or U8 field, text a Text field.
struct DecodedField {
  FieldSpec spec;
  uint16_t number = 0;
  std::string text;
  size_t offset = 0;  // where the field starts in the record
};

struct DecodedRecord {
  std::vector<DecodedField> fields;
  std::string error;  // empty when the record matched the layout exactly
  bool ok() const { return error.empty(); }
};

// Decodes one handheld record under layout. On a mismatch, fields holds the
// fields decoded before it and error says what is wrong and where: the record
// is too short for a number, a text has no zero byte, or bytes follow the
// last text.
inline DecodedRecord decodeRecord(const RecordLayout& layout, std::string_view bytes) {
  DecodedRecord out;
  char message[160];
  size_t pos = 0;
  for (const FieldSpec& spec : layout.fields) {
    DecodedField field{spec, 0, {}, pos};
    const size_t left = bytes.size() - pos;
    if (spec.kind == FieldKind::Text) {
      const size_t end = bytes.find('\0', pos);
      if (end == std::string_view::npos) {
        std::snprintf(message, sizeof message,
                      "record too short: text %s at offset %zu has no zero byte", spec.name, pos);
        out.error = message;
        return out;
      }
      field.text.assign(bytes.substr(pos, end - pos));
      pos = end + 1;
    } else {
      const size_t width = spec.kind == FieldKind::U16 ? 2 : 1;
      if (left < width) {
        std::snprintf(message, sizeof message,
                      "record too short: %s needs %zu bytes at offset %zu, %zu left", spec.name,
                      width, pos, left);
        out.error = message;
        return out;
      }
      const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
      field.number =
          width == 2 ? static_cast<uint16_t>(byteAt(pos) << 8 | byteAt(pos + 1)) : byteAt(pos);
      pos += width;
    }
    out.fields.push_back(std::move(field));
  }
  if (pos != bytes.size()) {
    std::snprintf(message, sizeof message, "%zu bytes after the last text, from offset %zu",
                  bytes.size() - pos, pos);
    out.error = message;
  }
  return out;
}

}  // namespace orvend
