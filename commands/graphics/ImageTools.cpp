#include "commands/graphics/ImageTools.h"

#include <cstdlib>

#include "lib/output/GhostscriptCommands.h"

namespace dotra {

namespace {

// Set when DOTRA_GS names the Ghostscript to use: the scripts would run another one.
bool own_ghostscript() {
    const char* gs = std::getenv("DOTRA_GS");
    return gs && *gs;
}

ToolCommand tool(std::string program, std::vector<std::string> args) {
    ToolCommand command;
    command.program = std::move(program);
    command.args = std::move(args);
    return command;
}

}  // namespace

ToolCommand bbox_command(const std::string& file, const std::string& report) {
    ToolCommand command = tool(ghostscript_program(), {"-dNOPAUSE", "-dBATCH", "-dQUIET", "-sDEVICE=bbox",
                                                       safe_path_argument(file)});
    command.stderr_path = report;
    return command;
}

ToolCommand pdf_page_command(int page, int resolution, const std::string& pdf, const std::string& output) {
    std::string first = "-dFirstPage#" + std::to_string(page), last = "-dLastPage#" + std::to_string(page);
    std::string r = "-r" + std::to_string(resolution);
    if (own_ghostscript())
        return tool(ghostscript_program(),
                    {"-q", "-sstdout=%stderr", "-dNOPAUSE", "-dBATCH", "-P-", "-dSAFER", "-sDEVICE=ps2write",
                     "-sOutputFile=" + gs_literal_output(output), first, last, "-dLanguageLevel#2",
                     "-dASCII85EncodePages#true", r, safe_path_argument(pdf)});
    return tool("pdf2ps", {"-sstdout=%stderr", first, last, "-dLanguageLevel#2", "-dASCII85EncodePages#true",
                           r, safe_path_argument(pdf), output});
}

ToolCommand eps_command(int resolution, const std::string& input, const std::string& output) {
    std::string r = "-r" + std::to_string(resolution);
    if (own_ghostscript())
        return tool(ghostscript_program(),
                    {"-q", "-sstdout=%stderr", "-sDEVICE=eps2write",
                     "-sOutputFile=" + gs_literal_output(output), "-dNOPAUSE", "-dBATCH", "-P-", "-dSAFER",
                     "-dDEVICEWIDTH=250000", "-dDEVICEHEIGHT=250000", r, safe_path_argument(input)});
    return tool("eps2eps", {r, safe_path_argument(input), output});
}

std::string imagemagick_input(const std::string& path) {
    std::string literal = !path.empty() && path[0] == '/' ? path : "./" + path;
    return literal + "[0]";
}

ToolCommand raster_command(const std::string& picture, const std::string& pam) {
    return tool("convert", {imagemagick_input(picture), "-background", "white", "-alpha", "remove", "-alpha",
                            "off", "-depth", "8", "pam:" + pam});
}

}  // namespace dotra
