/*
 * Turns a comma-separated plan text into fault entries, then counts calls and picks the code a
 * call must fail with. Parsed entries join a plan through add, and both forms of countCall feed
 * one matcher, codeFor. Calls are counted per operation and per operation with database, so an
 * entry's call number is measured in the scope it names. Fired flags run parallel to the entries,
 * and a clearing number shows when a held Counter is stale.
 */
#include "FaultPlan.h"

#include <cerrno>
#include <cstdlib>

#include "pdbstore/PdbFile.h"

namespace syncmgr {
namespace {

constexpr std::pair<const char*, SyncOp> kOps[] = {
    {"register", SyncOp::Register}, {"unregister", SyncOp::Unregister}, {"open", SyncOp::Open},
    {"create", SyncOp::Create},     {"purge", SyncOp::Purge},           {"write", SyncOp::Write},
    {"close", SyncOp::Close},
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parseOp(std::string_view text, SyncOp* op) {
  for (const auto& [name, value] : kOps) {
    if (text == name) {
      *op = value;
      return true;
    }
  }
  return false;
}

// A signed 32-bit decimal, or 0x-hex taken as the 32 bits of the code.
bool parseCode(std::string_view text, int32_t* code) {
  const std::string s(text);
  if (s.empty()) return false;
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  char* end = nullptr;
  errno = 0;
  if (hex) {
    // Parsed wider than 32 bits so that larger values are seen and refused; 0xFFFFFFFF passes and
    // becomes -1.
    const unsigned long long v = strtoull(s.c_str() + 2, &end, 16);
    if (errno != 0 || *end != '\0' || v > UINT32_MAX || s[2] == '-' || s[2] == '+') return false;
    *code = int32_t(uint32_t(v));
  } else {
    const long long v = strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *code = int32_t(v);
  }
  return true;
}

bool parseOrdinal(std::string_view text, uint32_t* ordinal) {
  // Nine digits reach at most 999999999, which fits 32 bits, so the loop cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  // Zero is refused because an ordinal of 0 stands for every matching call.
  if (v == 0) return false;
  *ordinal = v;
  return true;
}

// One entry; false with *why.
bool parseEntry(std::string_view text, FaultEntry* entry, std::string* why) {
  // The last '=' splits off the code, so a database name may hold one: "open:a=b=5" names a=b.
  const size_t equals = text.rfind('=');
  if (equals == std::string_view::npos) {
    *why = "has no '=code'";
    return false;
  }
  if (!parseCode(trim(text.substr(equals + 1)), &entry->code) || entry->code == 0) {
    *why = "needs a non-zero result code (decimal or 0x-hex) after '='";
    return false;
  }
  std::string_view target = trim(text.substr(0, equals));
  // Searching from the end lets a name hold '#' if a call number follows: "open:A#b#2" is the
  // second open of A#b, while "open:A#b" is refused.
  const size_t hash = target.rfind('#');
  if (hash != std::string_view::npos) {
    if (!parseOrdinal(target.substr(hash + 1), &entry->ordinal)) {
      *why = "needs a call number of 1 or more after '#'";
      return false;
    }
    target = target.substr(0, hash);
  }
  // The first colon ends the operation; later ones belong to the name. Without a colon, substr
  // takes the whole target.
  const size_t colon = target.find(':');
  if (!parseOp(target.substr(0, colon), &entry->op)) {
    *why = "names no operation (register, unregister, open, create, purge, write, close)";
    return false;
  }
  if (colon != std::string_view::npos) {
    entry->database = std::string(target.substr(colon + 1));
    if (entry->database.empty() || entry->database.size() > pdbstore::kMaxNameBytes) {
      *why = "needs a database name of 1 to 31 bytes after ':'";
      return false;
    }
    if (entry->op == SyncOp::Register || entry->op == SyncOp::Unregister) {
      *why = "names a database, but register and unregister concern none";
      return false;
    }
  }
  return true;
}

}  // namespace

const char* syncOpName(SyncOp op) {
  for (const auto& [name, value] : kOps) {
    if (value == op) return name;
  }
  return "?";
}

bool parseFaultPlan(std::string_view text, std::vector<FaultEntry>* entries, std::string* error) {
  std::vector<FaultEntry> parsed;
  size_t start = 0;
  // The equality gives empty text or a trailing comma one last empty item, which is skipped.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    FaultEntry entry;
    std::string why;
    if (!parseEntry(item, &entry, &why)) {
      *error = "fault plan entry \"" + std::string(item) + "\" " + why;
      return false;
    }
    entry.text = std::string(item);
    parsed.push_back(std::move(entry));
  }
  // A plan of nothing would let the sync write for real, unnoticed.
  if (parsed.empty()) {
    *error = "the fault plan names no call to fail (e.g. \"open:Orvend-Th03=16388\")";
    return false;
  }
  *entries = std::move(parsed);
  return true;
}

void FaultPlan::add(std::vector<FaultEntry> entries) {
  for (FaultEntry& e : entries) entries_.push_back(std::move(e));
  // Flags already set stay and new entries start unfired. Call counts are not reset, so ordinals
  // run from the last clear(), not from this add.
  fired_.resize(entries_.size(), false);
}

std::vector<std::string> FaultPlan::unfired() const {
  std::vector<std::string> texts;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!fired_[i]) texts.push_back(entries_[i].text);
  return texts;
}

void FaultPlan::clear() {
  entries_.clear();
  fired_.clear();
  callsByOp_.clear();
  callsByDatabase_.clear();
  // Erasing the maps leaves the pointers in held Counters dangling; the new number makes countCall
  // find the counts again before using them.
  ++clearings_;
}

int32_t FaultPlan::countCall(SyncOp op, const std::string& database) {
  const uint32_t nthOfOp = ++callsByOp_[op];
  // The 0 is never compared with an ordinal: codeFor passes over entries that name a database when
  // the call has none.
  const uint32_t nthOnDatabase = database.empty() ? 0 : ++callsByDatabase_[{op, database}];
  return codeFor(op, database, nthOfOp, nthOnDatabase);
}

FaultPlan::Counter FaultPlan::counterFor(SyncOp op, const std::string& database) {
  Counter counter;
  counter.op = op;
  counter.database = database;
  // Map nodes keep their address until they are erased, which only clear() does.
  counter.ofOp = &callsByOp_[op];
  counter.onDatabase = &callsByDatabase_[{op, database}];
  counter.clearing = clearings_;
  return counter;
}

int32_t FaultPlan::countCall(Counter* counter) {
  if (counter->clearing != clearings_) *counter = counterFor(counter->op, counter->database);
  const uint32_t nthOfOp = ++*counter->ofOp;
  const uint32_t nthOnDatabase = ++*counter->onDatabase;
  // Returns only after counting, so that entries added later still meet the true call numbers.
  if (entries_.empty()) return 0;
  return codeFor(counter->op, counter->database, nthOfOp, nthOnDatabase);
}

// The first matching entry wins, and later ones are not marked fired by that call. With
// "open#2=5,open:A=6", opening B and then A gives 0 and 5: A's open is the second overall, so the
// first entry takes it.
int32_t FaultPlan::codeFor(SyncOp op, const std::string& database, uint32_t nthOfOp,
                           uint32_t nthOnDatabase) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const FaultEntry& e = entries_[i];
    if (e.op != op) continue;
    if (!e.database.empty() && e.database != database) continue;
    const uint32_t nth = e.database.empty() ? nthOfOp : nthOnDatabase;
    if (e.ordinal != 0 && e.ordinal != nth) continue;
    fired_[i] = true;
    return e.code;
  }
  return 0;
}

}  // namespace syncmgr
