// The input document's pages as libqpdf reads them, and the pattern layer put on them. Everything of the
// input stays as it is (content streams, fonts, images, annotations and links, outlines, metadata, page
// boxes and rotation); each page only gains one form with its pattern layer, drawn above its content
// (or beneath it), and with crop marks a media box large enough for them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/output/PdfBoxes.h"
#include "lib/output/PdfUpdate.h"

namespace dotra::stamp {

struct InputPage {
    PdfRect trim;    // the finished page (trim box, else crop box, else media box), in the page's own space
    int rotate = 0;  // 0, 90, 180 or 270 (clockwise, as shown)
    // The page as it is shown and printed, in points: the trim box turned by the rotation.
    double width() const;
    double height() const;
};

// The stamped file: a copy of the input with the pattern added as an incremental update after its bytes,
// made in two steps round the engine's run.
class StampedFile {
  public:
    // Reads the input's pages; nothing and error set when the file cannot be read, is damaged (libqpdf
    // had to repair it), is encrypted, has no pages or shares one page object between pages.
    static std::unique_ptr<StampedFile> open(const std::string& input, std::string& error);
    ~StampedFile();
    StampedFile(const StampedFile&) = delete;
    StampedFile& operator=(const StampedFile&) = delete;
    const std::vector<InputPage>& pages() const;
    // The title in the input's document information (empty when it has none).
    std::string title() const;
    // The first object number free for the objects of the update.
    int first_object() const;
    // Copies the input to output (an existing file, emptied); false and error set when it cannot. Again
    // to start afresh.
    bool begin(const std::string& output, std::string& error);
    // The engine appended the pattern pages as forms (target): adds the pages' new versions and the
    // cross-reference section. Returns an error text, empty on success.
    std::string finish(const PdfUpdateTarget& target, bool under);
    // The pattern as a PDF of its own, one page per input page: its pages' content and resources are
    // copied in as forms, then as finish.
    std::string finish_from(const std::string& pattern, bool under);

  private:
    struct Parts;
    struct Appending;
    explicit StampedFile(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace dotra::stamp
