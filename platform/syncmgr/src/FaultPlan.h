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
  std::string text;      // as the plan wrote it, for telling it
};

// Parses a whole plan text; false with *error naming the bad entry.
bool parseFaultPlan(std::string_view text, std::vector<FaultEntry>* entries, std::string* error);

class FaultPlan {
 public:
  // Where the calls of one operation on one database are counted, found once
  // so that a call made once per record costs no lookup. Valid until clear();
  // countCall finds the counts again after that.
  struct Counter {
    SyncOp op = SyncOp::Write;
    std::string database;
    uint32_t* ofOp = nullptr;        // calls of op on any database
    uint32_t* onDatabase = nullptr;  // calls of op on database
    uint64_t clearing = 0;           // the clear() the pointers date from
  };

  void add(std::vector<FaultEntry> entries);
  // Forgets the entries and the call counts.
  void clear();
  // Counts one call of op on database (empty for register and unregister, or
  // a handle that is not open) and returns the code it must fail with, or 0.
  int32_t countCall(SyncOp op, const std::string& database);
  // A counter for op on database (not empty).
  Counter counterFor(SyncOp op, const std::string& database);
  // The same as countCall(counter's op, counter's database).
  int32_t countCall(Counter* counter);
  // The texts of the entries that no call has matched since they were added.
  std::vector<std::string> unfired() const;

 private:
  int32_t codeFor(SyncOp op, const std::string& database, uint32_t nthOfOp,
                  uint32_t nthOnDatabase) const;

  std::vector<FaultEntry> entries_;
  mutable std::vector<bool> fired_;  // by entry
  std::map<SyncOp, uint32_t> callsByOp_;
  std::map<std::pair<SyncOp, std::string>, uint32_t> callsByDatabase_;
  uint64_t clearings_ = 0;
};

}  // namespace syncmgr
