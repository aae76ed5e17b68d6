// The five TargetDatabases: each binds one HandheldDatabase to its table of
// the ModelTables.
#include "handheld/DatabaseTransfer.h"

namespace orvend {

namespace {

constexpr std::array<TargetDatabase, 5> kTargets = {{
    {&kHandheldDatabases[0], &ModelTables::models},
    {&kHandheldDatabases[1], &ModelTables::pages},
    {&kHandheldDatabases[2], &ModelTables::variables},
    {&kHandheldDatabases[3], &ModelTables::matrixRows},
    {&kHandheldDatabases[4], &ModelTables::valueItems},
}};

}  // namespace

const std::array<TargetDatabase, 5>& targetDatabases() { return kTargets; }

}  // namespace orvend
