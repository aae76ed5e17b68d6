/*
 * Turns a record's bytes into the conduit's record structs. The four public functions differ only
 * in the field table and layout they hand to decodeInto, which has the conduit decode the bytes
 * and then stores the values through member pointers. A record that does not decode gives false
 * and an error text.
 */
#include "inspect/HandheldRecords.h"

#include "handheld/RecordLayout.h"

namespace inspect {
namespace {

using orvend::DecodedRecord;
using orvend::Field;
using orvend::FieldKind;

// Decodes bytes by layout, then stores each decoded field through the member
// the same layout binds it to.
template <class Record, size_t N>
bool decodeInto(const std::array<Field<Record>, N>& fields, const orvend::RecordLayout& layout,
                std::string_view bytes, Record* out, std::string* error) {
  // fields and layout must describe the same fields in the same order, as index i is used for
  // both. On failure *out is left as it was.
  DecodedRecord decoded = orvend::decodeRecord(layout, bytes);
  if (!decoded.ok()) {
    *error = decoded.error;
    return false;
  }
  *out = Record{};
  // *out has just been reset, so a member that no field binds keeps its default and nothing stays
  // from an earlier record.
  for (size_t i = 0; i < N; ++i) {
    const Field<Record>& f = fields[i];
    switch (f.kind) {
      case FieldKind::U16:
        out->*f.u16 = decoded.fields[i].number;
        break;
      case FieldKind::U8:
        // U8 and U16 fields both arrive in number, hence the narrowing cast here.
        out->*f.u8 = static_cast<uint8_t>(decoded.fields[i].number);
        break;
      case FieldKind::Text:
        // decoded is local and each field is visited once, so its text can be moved out.
        out->*f.text = std::move(decoded.fields[i].text);
        break;
    }
  }
  return true;
}

}  // namespace

bool decodeModelRecord(std::string_view bytes, orvend::ModelRecord* out, std::string* error) {
  return decodeInto(orvend::kModelRecordFields, orvend::kModelRecordLayout, bytes, out, error);
}

// Serves both pages and matrix rows, which share this record type.
bool decodeNumberedText(std::string_view bytes, orvend::NumberedText* out, std::string* error) {
  return decodeInto(orvend::kNumberedTextFields, orvend::kNumberedTextLayout, bytes, out, error);
}

bool decodeVariableRecord(std::string_view bytes, orvend::VariableRecord* out, std::string* error) {
  return decodeInto(orvend::kVariableRecordFields, orvend::kVariableRecordLayout, bytes, out,
                    error);
}

bool decodeValueItem(std::string_view bytes, orvend::ValueItem* out, std::string* error) {
  return decodeInto(orvend::kValueItemFields, orvend::kValueItemLayout, bytes, out, error);
}

}  // namespace inspect
