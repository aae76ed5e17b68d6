// The fault plan: which Sync Manager calls fail, and with what code. The text
// syntax is described in HostSession.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace syncmgr {

enum class SyncOp { Register, Unregister, Open, Create, Purge, Write, Close };

// "register", "open", ... as the plan spells them.
const char* syncOpName(SyncOp op);

struct FaultEntry {
  SyncOp op;
  std::string database;  // empty: any database
  uint32_t ordinal = 0;  // 0: every matching call; n: only the n-th
  int32_t code = 0;      // non-zero
};

// Parses a whole plan text; false with *error naming the bad entry.
bool parseFaultPlan(std::string_view text, std::vector<FaultEntry>* entries, std::string* error);

class FaultPlan {
 public:
  void add(std::vector<FaultEntry> entries);
  // Forgets the entries and the call counts.
  void clear();
  // Counts one call of op on database (empty for register and unregister, or
  // a handle that is not open) and returns the code it must fail with, or 0.
  int32_t countCall(SyncOp op, const std::string& database);

 private:
  std::vector<FaultEntry> entries_;
  std::map<SyncOp, uint32_t> callsByOp_;
  std::map<std::pair<SyncOp, std::string>, uint32_t> callsByDatabase_;
};

}  // namespace syncmgr
