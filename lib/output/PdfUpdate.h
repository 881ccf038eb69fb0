// A PDF that a run's direct writer extends with an incremental update instead of making a PDF of its
// own: each pattern page becomes a form XObject appended to the file, for the caller to draw on its
// pages (dotra-stamp puts the pattern on another program's PDF so, writing the pattern's bytes once).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lib/output/PdfBoxes.h"

namespace dotra {

struct PdfUpdateTarget {
    std::string path;      // the PDF, complete; the run appends its objects to it
    int first_object = 1;  // the first object number that the PDF leaves free
    // Set by the run as it writes:
    std::vector<int> forms;                          // per page, the form XObject holding its pattern page
    std::vector<PageBoxes> boxes;                    // per page, the pattern page's boxes (the form's space)
    std::vector<std::pair<int, long long>> objects;  // number and offset of every object appended
    int next_object = 0;                             // the first number left free after them
    // A page had content of its own (crop marks, graphics): such pages need a PDF of their own, the
    // run failed and appended nothing that counts.
    bool content_refused = false;
};

}  // namespace dotra
