/*
 * Copies a page body line by line and replaces the images it can convert with separated ones.
 * run() parses each line as a header; for a convertible image start_image() writes a new header
 * and image_data() streams the ASCII85 data through decoder, sample rows and encoder to the
 * output. An indexed image over /DeviceRGB has its palette rewritten instead, and its samples are
 * copied as ordinary lines. Lines and raw data come from one LineReader, so each step must leave
 * the reading position just behind what it used. The check pass takes the same path with its
 * output discarded.
 */
#include "mixed/bitmapseparation/BitmapSeparation.h"

#include <cstdarg>
#include <memory>

#include "lib/EngineLog.h"
#include "lib/Run.h"
#include "mixed/bitmapseparation/Ascii85.h"
#include "mixed/bitmapseparation/ImageHeader.h"
#include "mixed/bitmapseparation/LineReader.h"
#include "mixed/bitmapseparation/Palette.h"
#include "mixed/bitmapseparation/SampleRows.h"
#include "mixed/bitmapseparation/Stage.h"

namespace dotra {

namespace {

// Longest row buffer converted (bytes); wider images pass unconverted.
constexpr long long kMaxRowBytes = 1LL << 26;

// The attribute lets the compiler check the arguments against the format. Text beyond 1023
// characters is cut off.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string matrix_text(const ImageHeader& h) {
    const auto& m = h.matrix;
    return format_text("[%.3f %.3f %.3f %.3f %.3f %.3f]", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// One pass over one body. out_ refers to a member of the same object, sink_ when writing and null_
// when checking, so the copying code need not ask which pass is running.
class Separation {
  public:
    Separation(std::FILE* file, OutputSink& sink, InkRule rule, SeparationPass pass, Run* log)
        : log_(log),
          reader_(file),
          sink_(sink),
          out_(pass == SeparationPass::write ? static_cast<ByteStage&>(sink_) : null_),
          rule_(rule),
          writing_(pass == SeparationPass::write) {}

    SeparationResult run();

  private:
    // Silent in the check pass, so a body that goes through both passes gives each message once.
    // The collected text is handed to the sink first, so that it is not still held back when the
    // message appears.
    void warn(const char* text) {
        if (writing_) {
            sink_.flush();
            (log_ ? *log_->messages : standard_messages()).warn(text);
        }
    }
    void log(const char* text) {
        if (writing_ && log_) engine_log(*log_, "%s", text);
    }
    Run* log_;
    bool convertible(const ImageHeader& h, SampleLayout layout) const;
    void start_image(const ImageHeader& h);
    SeparationResult image_data(const ImageHeader& h, SampleLayout layout, int components);
    void palette(const ImageHeader& h);

    LineReader reader_;
    SinkStage sink_;
    NullStage null_;
    ByteStage& out_;
    InkRule rule_;
    bool writing_;
    std::string line_;
};

// Keeps the sizes within what SampleRows accepts. Four bytes is the widest pixel on either side of
// the conversion, so the widest image taken has 67108864 / 4 = 16777216 columns; the product is
// formed in long long because width * 4 can overflow an int.
bool Separation::convertible(const ImageHeader& h, SampleLayout layout) const {
    int samples = layout == SampleLayout::grey ? 1 : h.components;
    if (h.width <= 0 || h.height <= 0 || h.bits < 1 || h.bits > 16) return false;
    if (layout != SampleLayout::grey && samples != 3 && samples != 4) return false;
    return static_cast<long long>(h.width) * 4 <= kMaxRowBytes;
}

// Writes the true-colour form whatever kind came in, with 8 bits because SampleRows delivers
// bytes. A 1-bit grey image of 100 by 50 under k2cmy becomes "100 50 8[...]@X false 4"; under
// twocomp the last number is 3.
void Separation::start_image(const ImageHeader& h) {
    out_.write_text(format_text("%d %d %d%s@X false %d\n", h.width, h.height, 8, matrix_text(h).c_str(),
                                output_components(rule_)));
}

// Builds the stages from last to first, since each holds a reference to the one it feeds. The line
// feeds of the input go straight to out_, past the encoder, and may overtake digits it still
// buffers; that does no harm because ASCII85 ignores line feeds.
SeparationResult Separation::image_data(const ImageHeader& h, SampleLayout layout, int components) {
    reader_.read_line(line_);  // the image operator of the input
    out_.write_text("colorimage\n");
    Ascii85Encoder encoder(out_);
    std::unique_ptr<SampleRows> rows;
    NullStage discard;
    ByteStage* bytes = &discard;
    // The check pass needs no rows: the decoder finds the ASCII85 errors just as well when its
    // bytes are discarded.
    if (writing_) {
        rows = std::make_unique<SampleRows>(layout, h.width, h.bits, components, rule_, encoder);
        bytes = rows.get();
    }
    Ascii85Decoder decoder(*bytes, out_);
    Ascii85Decoder::Status status = Ascii85Decoder::Status::more;
    while (status == Ascii85Decoder::Status::more) {
        std::string_view chunk = reader_.chunk();
        if (chunk.empty()) {
            status = decoder.end_of_text();
            break;
        }
        std::size_t used = 0;
        status = decoder.feed(chunk, used);
        // Only the characters used are consumed, so whatever follows "~>" in the buffer is left
        // for the next read_line().
        reader_.consume(used);
    }
    // In the write pass, the output produced before the error is not taken back: the destructor of
    // sink_ still flushes it.
    if (status != Ascii85Decoder::Status::done) return {false, Ascii85Decoder::describe(status)};
    // Must come before "~>": finish() runs through SampleRows to the encoder, which writes the
    // last one to three bytes of the data only now.
    bytes->finish();  // the last row and the encoder's partial group
    out_.write_text("~>\n");
    return {};
}

// Reads on from the line after the header until a line closes the palette. With a highest index of
// 255, complete() expects 256 entries; if the file ends before ">", the loop stops without a
// warning.
void Separation::palette(const ImageHeader& h) {
    PaletteConverter converter(rule_, h.highest_index, out_);
    while (reader_.read_line(line_)) {
        if (!converter.convert_line(line_)) continue;
        if (!converter.complete()) warn("Warning: palette conversion might have failed\n");
        return;
    }
}

SeparationResult Separation::run() {
    while (reader_.read_line(line_)) {
        // Tested before the header parse on every line read here. ASCII85 digits cannot spell this
        // word, because 'w' lies past 'u', the last digit.
        if (auto at = line_.find("showpage"); at != std::string::npos) {
            out_.write_text(std::string_view(line_).substr(0, at));
            break;
        }
        ImageHeader h = parse_image_header(line_);
        SampleLayout layout = SampleLayout::in_order;
        switch (h.kind) {
            case HeaderKind::true_colour:
                log("   - Converting truecolor image\n");
                layout = h.components == 1 ? SampleLayout::grey : SampleLayout::in_order;
                break;
            case HeaderKind::indexed:
                log("   - Converting indexed image\n");
                // Only the palette holds colours; the samples are indexes and stay valid, provided
                // the entries keep their number and order.
                if (h.base_space == "/DeviceRGB") {
                    out_.write_text(format_text("%d %d %d%s[/Indexed %s %d\n", h.width, h.height, 8,
                                                matrix_text(h).c_str(), "/DeviceCMYK", h.highest_index));
                    out_.write_text("<");
                    palette(h);
                } else {
                    if (writing_) {
                        sink_.flush();
                        std::printf(
                            "Warning: Palette image found colorspace=%s with %d colors... Only "
                            "/DeviceRBG supported skipping image\n",
                            h.base_space.c_str(), h.highest_index);
                    }
                    out_.write_text(format_text("%d %d %d%s[/Indexed %s %d\n", h.width, h.height, 8,
                                                matrix_text(h).c_str(), h.base_space.c_str(),
                                                h.highest_index));
                }
                continue;
            case HeaderKind::plane_rows:
                log("   - Converting interleaved image\n");
                // Plane rows can be regrouped into pixels only if each plane in a row is one image
                // width long and there is one plane per component.
                if (h.plane_count != h.width || h.plane_components != h.components) {
                    warn("Warning: One interleaved image was too complicated and skipped from conversion\n");
                    out_.write_text(line_);
                    continue;
                }
                layout = SampleLayout::plane_rows;
                break;
            case HeaderKind::grey:
                log("   - Converting greyscale image\n");
                layout = SampleLayout::grey;
                break;
            case HeaderKind::unknown_image:
                warn("Warning: One bitmap image has unknown format and will be skipped from conversion\n");
                out_.write_text(line_);
                continue;
            case HeaderKind::none: out_.write_text(line_); continue;
        }
        // Copying the header unchanged is enough to skip an image: its operator and data then pass
        // through this loop as plain lines.
        if (!convertible(h, layout)) {
            warn("Warning: One bitmap image has unknown format and will be skipped from conversion\n");
            out_.write_text(line_);
            continue;
        }
        int components = layout == SampleLayout::grey ? 1 : h.components;
        start_image(h);
        if (SeparationResult r = image_data(h, layout, components); !r.ok) return r;
    }
    sink_.flush();
    return {};
}

}  // namespace

// Each call starts with fresh state, but the reader takes the file in blocks of 64 KB and may run
// past "showpage". Between a check and a write pass the caller has to set the file position back.
SeparationResult separate_bitmaps(std::FILE* file, OutputSink& sink, InkRule rule, SeparationPass pass,
                                  Run* log) {
    Separation separation(file, sink, rule, pass, log);
    return separation.run();
}

}  // namespace dotra
