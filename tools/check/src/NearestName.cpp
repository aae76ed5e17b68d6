/*
 * Finds the listed name closest to a given one by edit distance, ignoring ASCII case, and returns
 * an empty view when none is close enough.
 */
#include "check/NearestName.h"

#include <algorithm>
#include <vector>

namespace check {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

size_t editDistance(std::string_view a, std::string_view b) {
  // One row of the usual table at a time.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which row[j - 1] no longer has once it is
    // overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t replace = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, replace});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string_view nearestName(std::string_view name, const NameList& a, const NameList& b) {
  // Starting one past the limit lets the strict comparison below both enforce it and keep the
  // first of equally near names, a's before b's.
  const size_t allowed = name.size() <= 4 ? 1 : 2;
  std::string_view best;
  size_t bestDistance = allowed + 1;
  for (const auto* list : {&a, &b}) {
    for (std::string_view candidate : *list) {
      const size_t d = editDistance(name, candidate);
      if (d < bestDistance) {
        best = candidate;
        bestDistance = d;
      }
    }
  }
  return best;
}

}  // namespace check
