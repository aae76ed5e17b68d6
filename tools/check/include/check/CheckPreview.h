// The models of the files checked as a page to open in a browser: what a
// sync would write to the handheld, drawn by orvend-inspect's renderer, with
// each finding beside the part of the model it is about.
#pragma once

#include <string>
#include <vector>

#include "check/Finding.h"
#include "check/ModelCheck.h"

namespace check {

// The page, from the tables of check, which found findings in files (the
// page empties them: call it last). list is the model list checked, files'
// first entry; empty when files were given one by one.
std::string checkPreview(ModelCheck& check, const std::vector<Finding>& findings,
                         const std::vector<FileSummary>& files, const std::string& list);

}  // namespace check
