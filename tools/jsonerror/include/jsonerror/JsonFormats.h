// The "format" of every JSON document the programs print, its first key: a
// name and a version, which a change that could break a reader raises.
// doc/json.md describes each. hotsync and the tools name them from here.
#pragma once

namespace jsonformat {

inline constexpr char kSyncFormat[] = "hotsync-sync/1";  // sync --json, the records kept
// sync --dry-run --json: a sync record's members, and what would change. A
// name of its own, so that no reader takes it for a sync that happened.
inline constexpr char kDryRunFormat[] = "hotsync-dry-run/1";
inline constexpr char kLogFormat[] = "hotsync-log/1";
inline constexpr char kListFormat[] = "hotsync-list/1";
inline constexpr char kShowFormat[] = "hotsync-show/1";
inline constexpr char kModelsFormat[] = "hotsync-models/1";  // models list --json
inline constexpr char kInspectFormat[] = "orvend-inspect/1";
inline constexpr char kExportFormat[] = "orvend-export/1";
inline constexpr char kCheckFormat[] = "orvend-check/1";
// A command that could not start (any of the programs, given --json).
inline constexpr char kErrorFormat[] = "orvend-error/1";

}  // namespace jsonformat
