// Handheld folders for the preview's tests, written record by record: one
// with each kind of problem orvend-inspect reports, and one large model.
#pragma once

#include <array>
#include <string>

#include "pdbstore/PdbFile.h"

namespace previewtest {

// Orvend-Th01, -Th02, -Th03, -Th05, -Th06, in this order.
using Databases = std::array<pdbstore::PdbDatabase, 5>;

// One model whose title, a page title, a code and a label hold markup and
// scripts, and whose parts show the problems: variable 3 is on page 9, which
// the model does not have; the second item of variable 2's categorized list
// is not a range; the model says it has 3 pages and has 2; a matrix value is
// not a number, another is missing; a value item belongs to no variable; a
// page record does not decode.
// Texts are Windows-1252 ("Größe").
Databases damagedSet();

// One model of 100 variables on 10 pages (every other one chosen from a list
// of 5), 100 coefficients and a 100 x 100 matrix.
Databases largeSet();

// Writes the databases into folder (made if need be) as a HotSync leaves
// them. False when a file cannot be written.
bool writeHandheldFolder(const std::string& folder, const Databases& dbs);

}  // namespace previewtest
