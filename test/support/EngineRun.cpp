/*
 * Runs the engine's entry point inside the test process and collects its exit code, output and
 * files. run_document and run_example put together the arguments and pass them to the short
 * run_dotra, which adds DOTRAHOME and calls the full one; that builds the C arrays and captures
 * both streams around the call.
 */
#include "test/support/EngineRun.h"

#include "lib/dotra.h"
#include "test/support/Capture.h"
#include "test/support/Files.h"
#include "test/support/TempDir.h"

namespace test_support {

std::string source_home() { return DOTRA_TEST_SOURCE_HOME; }

RunResult run_dotra(std::vector<std::string> args, std::vector<std::string> env) {
    args.insert(args.begin(), "dotra");
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so args must not change from here until the run
    // ends. The closing null pointer is not part of the count passed on.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    RunResult r;
    const Captured c = capture_output(
        [&] { r.code = dotra::dotra_main(static_cast<int>(args.size()), argv.data(), envp.data()); });
    r.out = c.out;
    r.err = c.err;
    return r;
}

RunResult run_dotra(std::vector<std::string> args) {
    return run_dotra(std::move(args), {"DOTRAHOME=" + source_home()});
}

DocumentRun run_document(const std::filesystem::path& dir, const std::string& xml,
                         std::vector<std::string> extra) {
    const std::filesystem::path in = dir / "in.xml", ps = dir / "out.ps";
    write_file(in, xml);
    std::vector<std::string> args = {"-i", in.string(), "-o", ps.string(), "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    DocumentRun r;
    // Fills only the RunResult part of r; ps is read after the run, and stays empty if no file was
    // written.
    static_cast<RunResult&>(r) = run_dotra(std::move(args));
    r.ps = read_file(ps);
    return r;
}

RunResult run_example(const std::string& name, const std::filesystem::path& ps,
                      std::vector<std::string> extra) {
    const std::string examples = source_home() + "/examples";
    TempDir work("dotra-example");
    std::filesystem::create_directory_symlink(examples, work.path() / "examples");
    // Made absolute before the working directory changes, or a relative ps would end up in the
    // temporary directory and vanish with it.
    const std::string out = std::filesystem::absolute(ps).string();
    // Declared after work, so it is destroyed first: the old working directory is back before the
    // temporary one is removed.
    WorkingDir cwd(work.path());
    std::vector<std::string> args = {"-i", examples + "/" + name, "-o", out, "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_dotra(std::move(args));
}

std::string dotra_document(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<dotra version=\"1.67\">\n" + body + "</dotra>\n";
}

}  // namespace test_support
