/*
 * Renders PostScript through a gs child process, finds the dots in the resulting picture and
 * compares them with where the page arithmetic puts each buffer cell. PagePlacement carries that
 * arithmetic: predicted turns a row and column into picture pixels, and the checks then look up
 * the grid point nearest to those pixels. The placement must therefore describe the same page,
 * resolution and device size as the picture; read_black_plate ensures this by rendering with the
 * placement's own values.
 */
#include "ReadBack.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>

#include "lib/Run.h"
#include "pattern/code/PatternCode.h"

extern char** environ;

namespace dotra::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/dots-test-XXXXXX";
    path = mkdtemp(tmpl);
}

TempDir::~TempDir() { fs::remove_all(path); }

namespace {

// True only if the child started, ended normally and returned 0; death by a signal counts as
// failure. argv points into the strings of args, so args must stay unchanged until the spawn call.
bool spawn_and_wait(std::vector<std::string> args, bool quiet) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects standard output only; error messages still come through.
    if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool have_ghostscript() {
    // The static local runs the probe once per process, and later calls reuse its answer.
    static const bool found = spawn_and_wait({"gs", "--version"}, true);
    return found;
}

bool run_ghostscript(const fs::path& ps, const fs::path& pgm, int dpi, double width_pt, double height_pt,
                     int page, const std::string& device, const std::vector<std::string>& extra) {
    // FIXEDMEDIA with the explicit device size stops a page size set in the PostScript from
    // resizing the picture, which would shift every predicted pixel.
    std::vector<std::string> args = {"gs",
                                     "-q",
                                     "-dSAFER",
                                     "-dBATCH",
                                     "-dNOPAUSE",
                                     "-dFirstPage=" + std::to_string(page),
                                     "-dLastPage=" + std::to_string(page),
                                     "-sDEVICE=" + device,
                                     "-r" + std::to_string(dpi),
                                     "-dTextAlphaBits=4",
                                     "-dGraphicsAlphaBits=4",
                                     "-dFIXEDMEDIA",
                                     "-dDEVICEWIDTHPOINTS=" + std::to_string(width_pt),
                                     "-dDEVICEHEIGHTPOINTS=" + std::to_string(height_pt),
                                     "-sOutputFile=" + pgm.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(ps.string());
    return spawn_and_wait(std::move(args), false);
}

std::pair<double, double> PagePlacement::predicted(int r, int c) const {
    // Dots are shown in the font space: one unit is a millimetre times dotscale; the rows start at
    // (-bleed, rows * 0.3 - bleed) after the origin shift (t, t - 0.3); a glyph's grid point lies ngsh
    // above and right of its origin (the multi-dot font uses half the grid, without the correction).
    const double k = geometry.dotscale * kPointsPerMm;
    const double half = renderer == 2 || renderer == 3 ? geometry.grid / 2 : geometry.half_grid();
    const double bleed_mm = bleed / kPointsPerMm;
    const double fx = geometry.origin_shift - bleed_mm + c * geometry.grid + half;
    // The row step is 0.3f widened to double, about 0.300000012, so 991 rows give 297.300012 and
    // not 297.3, the start point the page tests expect in the PostScript.
    const double fy =
        geometry.origin_shift - 0.3 + rows * static_cast<double>(0.3f) - bleed_mm - r * geometry.grid + half;
    const double x_pt = shift_pt + frame.ox + frame.cx + k * fx;
    const double y_pt = shift_pt + frame.oy + frame.cy + k * fy;
    // PostScript's y grows upwards but picture rows grow downwards, hence the subtraction from the
    // device height.
    return {x_pt * dpi / 72, (device_height - y_pt) * dpi / 72};
}

PagePlacement a4_placement(int dpi) {
    PagePlacement p;
    p.frame.w = 210 * kPointsPerMm;
    p.frame.h = 297 * kPointsPerMm;
    p.geometry = resolve_dot_geometry({});
    // 297 mm holds 990 steps of 0.3 mm, and counting both ends gives 991 rows.
    p.rows = 991;
    p.dpi = dpi;
    p.device_height = p.frame.h;
    return p;
}

std::optional<DotGrid> read_black_plate(const fs::path& ps, const fs::path& pam, const PagePlacement& p,
                                        int page) {
    if (!run_ghostscript(ps, pam, p.dpi, p.frame.w + 2 * p.frame.ox, p.device_height, page, "pamcmyk32"))
        return std::nullopt;
    const auto image = read_pam_black(pam.string());
    if (!image) return std::nullopt;
    return read_dots(*image, p);
}

DotGrid read_dots(const GreyImage& image, const PagePlacement& p) {
    // At 600 dpi and dotscale 1 this is about 23.62 pixels, so a 0.3 mm grid has a pitch of about
    // 7.09 pixels.
    const double px_per_mm = p.dpi / 25.4 * p.geometry.dotscale;
    const double big_radius = p.geometry.rad2 * px_per_mm;
    const auto dots = find_dots(image, 4 * M_PI * big_radius * big_radius + 4, p.ink_threshold);
    return decode_grid(dots, p.geometry.grid * px_per_mm, p.geometry.offset * px_per_mm);
}

std::size_t code_mismatches(const DotGrid& grid, const PagePlacement& p, const ExpectedCode& e) {
    std::string code(static_cast<std::size_t>(e.width) * e.height, ' ');
    // If the generator refuses the coordinates, every cell is reported wrong, so a failure cannot
    // pass for a match.
    if (generate_pattern(static_cast<int>(e.x0), static_cast<int>(e.y0), e.width, e.height, e.sx, e.sy,
                         e.width, kDotAlphabet, code.data(), 1) != 1)
        return code.size();
    std::size_t wrong = 0;
    for (int j = 0; j < e.height; ++j)
        for (int i = 0; i < e.width; ++i) {
            const bool edge = i == 0 || j == 0 || i == e.width - 1 || j == e.height - 1;
            // Border cells still take up code coordinates: x0, y0 belongs to the corner cell even
            // when a dot without displacement is expected there.
            const char want = e.border && edge ? '.' : code[static_cast<std::size_t>(j) * e.width + i];
            const auto [px, py] = p.predicted(e.row + j, e.col + i);
            const auto [gr, gc] = grid.nearest(px, py);
            const Cell* cell = grid.at(gr, gc);
            // The distance check rejects a matching letter found at the wrong place; with a pitch
            // of 7.09 pixels the tolerance is about 2.1 pixels.
            if (!cell || cell->letter != want || std::hypot(cell->x - px, cell->y - py) > 0.3 * grid.pitch_x)
                ++wrong;
        }
    return wrong;
}

std::optional<Position> pen_position(const DotGrid& grid, const PagePlacement& p, int row, int col) {
    std::vector<std::string> rows(6);
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) {
            const auto [px, py] = p.predicted(row + j, col + i);
            const auto [gr, gc] = grid.nearest(px, py);
            const Cell* cell = grid.at(gr, gc);
            // A blank for an unread cell keeps the letters after it in their columns.
            rows[j] += cell ? cell->letter : ' ';
        }
    return decode_position(rows);
}

std::size_t dots_inside(const DotGrid& grid, const PagePlacement& p, int rows, int cols) {
    const auto [x0, y0] = p.predicted(0, 0);
    const auto [x1, y1] = p.predicted(rows - 1, cols - 1);
    // Half a pitch of slack on each side takes in the dots of the outermost cells, whose predicted
    // points are the bounds themselves.
    const double slack = grid.pitch_x / 2;
    std::size_t n = 0;
    for (const auto& [index, cell] : grid.cells)
        n += cell.x > std::min(x0, x1) - slack && cell.x < std::max(x0, x1) + slack &&
             cell.y > std::min(y0, y1) - slack && cell.y < std::max(y0, y1) + slack;
    return n;
}

}  // namespace dotra::test
