/*
 * Decides what is drawn over a pidget and writes it to the run's sink. The choices are tried in a
 * fixed order and the first match returns: a dictionary graphic, then a keyboard row, then the
 * frame. The position and size are worked out once as a PidgetBox, from which the text functions
 * make the PostScript. The use count in the dictionary entry is the state shared between calls.
 */
#include "commands/graphics/PidgetGraphic.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "commands/graphics/PidgetGraphicText.h"
#include "lib/DataFile.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "pattern/TemplateDictionary.h"
#include "pattern/code/Grid.h"

namespace dotra {

namespace {

constexpr int kKeyboardPages = 256, kKeyboardRows = 16;

// The first graphic the selector chooses: by substring of the pidget's name, or by exact name.
PidgetGraphic* find_graphic(TemplateDictionary& templates, std::string_view selector, bool exact) {
    // Dictionary order decides: with "Button" before "ButtonRow", a pidget named "ButtonRow1" gets
    // "Button" when matched by substring.
    for (PidgetGraphic& g : templates.pidget_graphics())
        if (exact ? g.name == selector : selector.find(g.name) != std::string_view::npos) return &g;
    return nullptr;
}

void draw_named(Run& run, PidgetGraphic& graphic, const PidgetBox& box) {
    // The definition must reach the sink before the first call that uses its identifier. The count
    // is only set here, never cleared, so a page that needs the definition again depends on
    // finding it at 0.
    if (graphic.use_count == 0) {
        run.sink->write_format("/%s\n{\n", graphic.identifier.c_str());
        copy_data_file(run, graphic.file);
        run.sink->write_text("\n}!\n");
        graphic.use_count = 1;
    }
    run.sink->write_text(graphic_call(graphic.identifier, graphic.x_offset, graphic.y_offset, graphic.width,
                                      graphic.height, box));
}

void draw_keyboard_row(Run& run, std::string_view selector, int page, const PidgetBox& box) {
    // Selectors count rows from 1, the table from 0: "KeyboardRow16" reads row 15, the last one,
    // and "KeyboardRow0" gives -1 and the warning.
    const int row = keyboard_row_number(selector) - 1;
    KeyRowLabels labels;
    if (page >= 0 && page < kKeyboardPages && row >= 0 && row < kKeyboardRows) {
        const KeyboardLayout& layout = run.templates->keyboard_layout(page, row);
        labels = {layout.key_count, layout.labels};
    } else {
        engine_warn(run, "Warning: no keyboard labels for row %d of page %d on line %d, keys not drawn\n",
                    row + 1, page, current_line(run));
    }
    // After the warning the labels are still empty, so only the comment line is written.
    run.sink->write_text(keyboard_row(selector, page, box, labels));
}

}  // namespace

void draw_pidget_graphic(Run& run, double x, double y, const Pidget& pidget, const char* graphics, int page) {
    if (is_bw_dot_pass(run.settings.dot_renderer)) return;
    const std::string_view text = graphics ? graphics : "yes";
    if (text == "no") return;
    const bool by_name = text == "yes";
    const std::string_view selector = by_name ? std::string_view(pidget.name) : text;
    const PidgetBox box{.x = x,
                        .y = y,
                        .width = pidget.width * kGridStep,
                        .height = pidget.height * kGridStep,
                        .height_steps = pidget.height};
    if (run.templates)
        if (PidgetGraphic* graphic = find_graphic(*run.templates, selector, !by_name))
            return draw_named(run, *graphic, box);
    // Without a template dictionary there are no labels to read, and a keyboard selector falls
    // through to the frame.
    if (selector.find("KeyboardRow") != std::string_view::npos && run.templates)
        return draw_keyboard_row(run, selector, page, box);
    run.sink->write_text(selection_frame(box));
}

}  // namespace dotra
