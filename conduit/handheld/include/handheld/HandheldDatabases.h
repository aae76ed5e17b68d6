// The five handheld databases the conduit rewrites, in the order in which
// they are written, with their record layouts and failure texts. Header-only
// and free of Sync Manager calls, so that tools reading the handheld's files
// share it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "handheld/RecordLayout.h"
#include "palm/FourCharCode.h"

namespace orvend {

using palm::fourCharCode;

// Every database of the conduit has this creator and lives on card 0.
constexpr uint32_t kOrvendCreator = fourCharCode("Orvd");
constexpr uint8_t kHandheldCard = 0;

// The longest record a handheld database holds: its store refuses a longer
// one.
constexpr uint32_t kMaxHandheldRecordBytes = 65535;

struct HandheldDatabase {
  const char* name;
  uint32_t type;
  const RecordLayout* layout;
  const char* writeFailureText;
  const char* closeFailureText;
};

inline constexpr std::array<HandheldDatabase, 5> kHandheldDatabases = {{
    {"Orvend-Th01", fourCharCode("Th01"), &kModelRecordLayout, "<CopyTh01ToHH> SyncWriteRec failed",
     "<Delete> SyncDBClose Orvend - Th01 failed"},
    {"Orvend-Th02", fourCharCode("Th02"), &kNumberedTextLayout,
     "<CopyTh02ToHH> SyncWriteRec failed", "<Delete> SyncDBClose Orvend - Th02 failed"},
    {"Orvend-Th03", fourCharCode("Th03"), &kVariableRecordLayout,
     "<CopyTh03ToHH> SyncWriteRec failed", "<Delete> SyncDBClose Orvend - Th03 failed"},
    {"Orvend-Th05", fourCharCode("Th05"), &kNumberedTextLayout,
     "<CopyTh05ToHH> SyncWriteRec failed", "<Delete> SyncDBClose Orvend - Th05 failed"},
    {"Orvend-Th06", fourCharCode("Th06"), &kValueItemLayout, "<CopyTh06ToHH> SyncWriteRec failed",
     "<Delete> SyncDBClose Orvend - Th06 failed"},
}};

// The database of that name, or nullptr.
inline const HandheldDatabase* findHandheldDatabase(std::string_view name) {
  for (const HandheldDatabase& db : kHandheldDatabases) {
    if (name == db.name) return &db;
  }
  return nullptr;
}

}  // namespace orvend
