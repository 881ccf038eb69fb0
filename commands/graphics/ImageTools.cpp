/*
 * Builds the argument vectors for the external picture programs and runs none of them itself. The
 * Ghostscript builders put a marker where the picture belongs, and picture_tool swaps it for the
 * standard input path once the command exists. The page and EPS builders choose on each call
 * between the wrapper script and the program named by the environment. The ImageMagick builder
 * needs no marker and passes the picture as a literal path.
 */
#include "commands/graphics/ImageTools.h"

#include <cstdlib>

#include "lib/output/GhostscriptCommands.h"

namespace dotra {

namespace {

// Set when DOTRA_GS names the Ghostscript to use: the scripts would run another one.
bool own_ghostscript() {
    const char* gs = std::getenv("DOTRA_GS");
    // An empty DOTRA_GS counts as unset, so the scripts run then.
    return gs && *gs;
}

ToolCommand tool(std::string program, std::vector<std::string> args) {
    ToolCommand command;
    command.program = std::move(program);
    command.args = std::move(args);
    limit_tool(command, ToolWork::picture);
    return command;
}

// Marks the place of the picture in a picture_tool argument list.
const std::string kInput = "\x01input";

// The picture reaches Ghostscript as its standard input, so that no name (a|b.eps, %pipe%x) is read
// as a pipe or a device: the argument at kInput becomes /dev/stdin.
ToolCommand picture_tool(std::string program, std::vector<std::string> args, const std::string& input) {
    ToolCommand command = tool(std::move(program), std::move(args));
    // The swap comes after tool() because ghostscript_stdin_input takes the finished command along
    // with the file name.
    for (std::string& arg : command.args)
        if (arg == kInput) arg = ghostscript_stdin_input(command, input);
    return command;
}

}  // namespace

ToolCommand bbox_command(const std::string& file, const std::string& report) {
    ToolCommand command = picture_tool(
        ghostscript_program(), {"-dNOPAUSE", "-dBATCH", "-dQUIET", "-dSAFER", "-sDEVICE=bbox", kInput}, file);
    // The bbox device reports its result on standard error, so this redirection is what delivers
    // the bounding box.
    command.stderr_path = report;
    return command;
}

ToolCommand pdf_page_command(int page, int resolution, const std::string& pdf, const std::string& output) {
    // Ghostscript accepts # in place of = here. First and last name the same page, so page 3 gives
    // 3 and 3 and one page comes out.
    std::string first = "-dFirstPage#" + std::to_string(page), last = "-dLastPage#" + std::to_string(page);
    std::string r = "-r" + std::to_string(resolution);
    if (own_ghostscript())
        return picture_tool(ghostscript_program(),
                            {"-q", "-sstdout=%stderr", "-dNOPAUSE", "-dBATCH", "-P-", "-dSAFER",
                             "-sDEVICE=ps2write", "-sOutputFile=" + gs_literal_output(output), first, last,
                             "-dLanguageLevel#2", "-dASCII85EncodePages#true", r, kInput},
                            pdf);
    // The script takes input and output as its last two arguments, while the direct call above
    // names the output in an option, which has to stand before the input.
    return picture_tool("pdf2ps",
                        {"-sstdout=%stderr", first, last, "-dLanguageLevel#2", "-dASCII85EncodePages#true", r,
                         kInput, output},
                        pdf);
}

ToolCommand eps_command(int resolution, const std::string& input, const std::string& output) {
    std::string r = "-r" + std::to_string(resolution);
    if (own_ghostscript())
        return picture_tool(ghostscript_program(),
                            {"-q", "-sstdout=%stderr", "-sDEVICE=eps2write",
                             "-sOutputFile=" + gs_literal_output(output), "-dNOPAUSE", "-dBATCH", "-P-",
                             "-dSAFER", "-dDEVICEWIDTH=250000", "-dDEVICEHEIGHT=250000", r, kInput},
                            input);
    return picture_tool("eps2eps", {r, kInput, output}, input);
}

std::string imagemagick_input(const std::string& path) {
    // "a.png" becomes "./a.png[0]"; a path that starts with a slash keeps its form and only gains
    // the frame index.
    std::string literal = !path.empty() && path[0] == '/' ? path : "./" + path;
    return literal + "[0]";
}

ToolCommand raster_command(const std::string& picture, const std::string& pam) {
    // The order matters: the background must be set before "-alpha remove" blends onto it, and
    // "-alpha off" then drops the channel. The "pam:" prefix fixes the format whatever the output
    // is called.
    return tool("convert", {imagemagick_input(picture), "-background", "white", "-alpha", "remove", "-alpha",
                            "off", "-depth", "8", "pam:" + pam});
}

}  // namespace dotra
