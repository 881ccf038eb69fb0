// Engine time of printed controls: a page with a drawing area alone, and the same page with 200
// pidgets (each with its graphic) or 50 dotcode strips. The difference is what the controls cost.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/dotra.h"

namespace {

namespace fs = std::filesystem;

// Owns a fresh temporary directory for one benchmark function and deletes it with all it holds
// when it goes out of scope. Keep it a single local object: a copy would name the same directory,
// and the first one destroyed would delete it for both.
struct Workspace {
    fs::path dir;
    Workspace() {
        char tmpl[] = "/tmp/controls-bench-XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so tmpl has to be a writable array
        // and not a pointer to a literal.
        dir = mkdtemp(tmpl);
    }
    ~Workspace() { fs::remove_all(dir); }
};

std::string document(const std::string& controls) {
    return "<?xml version=\"1.0\"?>\n<dotra version=\"1.67\">\n<page pageaddr=\"1.0.0.0\">\n"
           "<drawingarea x=\"0mm\" y=\"81mm\" width=\"210mm\" height=\"216mm\"/>\n" +
           controls + "</page>\n</dotra>\n";
}

void run_engine(benchmark::State& state, const std::string& xml) {
    Workspace work;
    const fs::path in = work.dir / "in.xml", out = work.dir / "out.ps";
    // The temporary stream is closed at the end of this statement, so the XML is complete on disk
    // before the engine opens it.
    std::ofstream(in) << xml;
    std::vector<std::string> args = {"dotra", "-i", in.string(), "-o", out.string(), "-q"};
    std::vector<std::string> env = {std::string("DOTRAHOME=") + DOTRA_SOURCE_DIR};
    // These pointers refer to the characters held in args and env, so neither vector nor its
    // strings may change once they are filled.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    // The closing null is not part of the count passed below: argc is 6, while argv holds 7
    // entries.
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto _ : state) {
        if (dotra::dotra_main(static_cast<int>(args.size()), argv.data(), envp.data()) != 0)
            state.SkipWithError("the engine failed");
    }
}

void BM_PageAlone(benchmark::State& state) { run_engine(state, document("")); }

void BM_PageWith200Pidgets(benchmark::State& state) {
    std::string controls;
    // Lays the pidgets out in 20 rows of 10, with steps of 50pt across and 10pt down: i = 57 lands
    // at x = 360pt, y = 60pt.
    for (int i = 0; i < 200; ++i)
        controls += "<pidget name=\"ButtonSend\" x=\"" + std::to_string(10 + (i % 10) * 50) + "pt\" y=\"" +
                    std::to_string(10 + (i / 10) * 10) + "pt\"/>\n";
    run_engine(state, document(controls));
}

void BM_PageWith50DotcodeStrips(benchmark::State& state) {
    std::string data = "0x";
    for (int i = 0; i < 100; ++i) data += "5a";
    std::string controls;
    // The strips share seven heights, from 10pt to 190pt, so the eighth (i = 7) is back at 10pt on
    // top of the first.
    for (int i = 0; i < 50; ++i)
        controls += "<dotcode x=\"10pt\" y=\"" + std::to_string(10 + (i % 7) * 30) + "pt\" data=\"" + data +
                    "\" encoding=\"ecc15\"/>\n";
    run_engine(state, document(controls));
}

}  // namespace

BENCHMARK(BM_PageAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageWith200Pidgets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageWith50DotcodeStrips)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
