// Peak memory of the bitmap separation: separates a W x H synthetic picture that a second thread
// writes into a pipe (nothing is held whole, not even the input), then prints the peak RSS.
// Usage: separation_rss [width height [k2cmy|twocomp|pdfx1a]]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/SeparationSource.h"
#include "mixed/bitmapseparation/BitmapSeparation.h"

namespace {

class CountingSink : public dotra::OutputSink {
  public:
    void write_block(const void*, std::size_t size, std::size_t count) override { bytes += size * count; }
    void write_text(std::string_view text) override { bytes += text.size(); }
    bool close() override { return true; }
    std::size_t bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int w = argc > 2 ? std::atoi(argv[1]) : 10000, h = argc > 2 ? std::atoi(argv[2]) : 10000;
    std::string rule_name = argc > 3 ? argv[3] : "k2cmy";
    auto rule = rule_name == "twocomp"  ? dotra::InkRule::twocomp
                : rule_name == "pdfx1a" ? dotra::InkRule::pdfx1a
                                        : dotra::InkRule::k2cmy;
    int fds[2];
    if (pipe(fds) != 0) return 1;
    std::thread writer([&] {
        std::FILE* out = fdopen(fds[1], "w");
        dotra::bench::synthetic_body(
            w, h, [&](const std::string& piece) { std::fwrite(piece.data(), 1, piece.size(), out); });
        std::fclose(out);
    });
    std::FILE* in = fdopen(fds[0], "r");
    CountingSink sink;
    auto start = std::chrono::steady_clock::now();
    auto result = dotra::separate_bitmaps(in, sink, rule);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fclose(in);
    writer.join();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "%d x %d %s: %s, %.1f MB of image data in %.2f s (with the generator), output %.1f MB, peak RSS %ld "
        "kB\n",
        w, h, rule_name.c_str(), result.ok ? "ok" : result.error.c_str(), w * 3.0 * h / 1e6, seconds,
        sink.bytes / 1e6, usage.ru_maxrss);
    return result.ok ? 0 : 1;
}
