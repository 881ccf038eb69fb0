/*
 * Supplies a PostScript fixture, renders documents with Ghostscript and reads image sizes straight
 * from the header bytes, without an image library. render_pages() writes one PGM file per page and
 * passes each to pnm_size(). A header that is not recognised gives the default size of -1 by -1.
 */
#include "test/lib/output/GsTestSupport.h"

#include <cstdio>
#include <sstream>

#include "lib/tools/ToolRunner.h"
#include "test/lib/tools/TestFiles.h"

namespace dotra::test {

std::string two_page_postscript() {
    return "%!PS-Adobe-3.0\n"
           "%%Pages: 2\n"
           "%%EndComments\n"
           "%%Page: 1 1\n"
           "<< /PageSize [595.2755905 841.8897638] >> setpagedevice\n"
           "0 setgray 72 72 144 144 rectfill\n"
           "showpage\n"
           "%%Page: 2 2\n"
           "<< /PageSize [595.2755905 841.8897638] >> setpagedevice\n"
           "0.5 setgray 72 72 144 144 rectfill\n"
           "showpage\n"
           "%%EOF\n";
}

ImageSize png_size(const std::string& path) {
    std::string data = read_file(path);
    // A PNG has 8 signature bytes, then 8 for the length and type of its first chunk, then width
    // at 16 and height at 20, so 24 bytes are needed.
    if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) return {};
    // Big-endian; the casts stop bytes above 127 from being sign-extended. 00 00 02 BC gives 2 *
    // 256 + 188 = 700.
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(data[at]) << 24) |
               (static_cast<unsigned char>(data[at + 1]) << 16) |
               (static_cast<unsigned char>(data[at + 2]) << 8) | static_cast<unsigned char>(data[at + 3]);
    };
    return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

ImageSize pnm_size(const std::string& path) {
    std::string data = read_file(path);
    if (data.size() < 2 || data[0] != 'P') return {};
    std::istringstream in(data.substr(2));
    ImageSize size;
    std::string token;
    std::vector<int> numbers;
    // Stops after two numbers, before the binary pixels. A token that is not a number makes stoi
    // throw.
    while (numbers.size() < 2 && in >> token) {
        if (token[0] == '#') {
            std::getline(in, token);
            continue;
        }
        numbers.push_back(std::stoi(token));
    }
    if (numbers.size() == 2) size = {numbers[0], numbers[1]};
    return size;
}

std::vector<ImageSize> render_pages(const std::string& input, const std::string& dir, int dpi) {
    ToolCommand command{"gs",
                        {"-dQUIET", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                         "-r" + std::to_string(dpi), "-sOutputFile=" + dir + "/page%d.pgm", input},
                        "",
                        ""};
    // The result is not checked: a failed run shows as missing pages. The directory must hold no
    // page files of an earlier run, as they would be counted.
    run_tool(command, true);
    std::vector<ImageSize> pages;
    for (int i = 1; exists(dir + "/page" + std::to_string(i) + ".pgm"); ++i)
        pages.push_back(pnm_size(dir + "/page" + std::to_string(i) + ".pgm"));
    return pages;
}

}  // namespace dotra::test
