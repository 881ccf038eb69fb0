// The `image` element: pictures placed on the page, each embedded once per run as a form when the
// forms option (-f) is on.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/graphics/ImageBbox.h"
#include "lib/CommandTable.h"

namespace dotra {

// Form numbers run from 1 to this.
constexpr int kMaxForms = 32767;

// The form cache of one run: (src, page) -> form number, the counter, and the bounding box of every
// form number (index 0: pictures written with the forms option off).
struct PictureForms {
    std::map<std::pair<std::string, int>, int> numbers;
    int counter = 0;
    std::vector<PictureBox> boxes = std::vector<PictureBox>(kMaxForms + 1);
};

// Counts a new form and returns its number; raises engine error 24 when all kMaxForms are used.
int next_form_number(PictureForms& forms);

const CommandFamily& picture_family();

}  // namespace dotra
