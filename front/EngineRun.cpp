#include "front/EngineRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "front/DocumentLedger.h"
#include "front/EngineXmlWriter.h"
#include "front/FrontLog.h"
#include "front/FrontSettings.h"
#include "front/SwitchString.h"
#include "front/TalvoDoc.h"
#include "lib/dotra.h"
#include "lib/dotra/Dotra.h"
#include "lib/tools/InstallationHome.h"
#include "util/StringPackage.h"

namespace talvo {

namespace {

EngineEntry g_entry = nullptr;
uint32_t g_nameCounter = 0;  // one step per name made, for the life of the process

constexpr int kNameAttempts = 60;
constexpr int kEngineIoError = -5;  // what the engine itself returns for an input it cannot open

// Mutable C strings over a list of texts, ending with a null entry.
std::vector<char*> c_vector(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The engine's own words for a failed run: the code's description, and from the engine itself (not from
// an entry a test put in its place) the detail and the reason of the failure.
void log_engine_failure(int code, bool from_engine) {
    log_error(
        StringPackage::format("Dotra failed with error %d: %s", code, dotra::engine_error_description(code)));
    if (!from_engine) return;
    const dotra::RunResult& failure = dotra::last_failed_run();
    std::string detail = failure.detail;
    while (!detail.empty() && detail.back() == '\n') detail.pop_back();
    if (!detail.empty()) log_error(detail);
    if (!failure.reason.empty()) log_error(failure.reason);
}

}  // namespace

EngineEntry set_engine_entry(EngineEntry entry) {
    EngineEntry previous = g_entry ? g_entry : &dotra::dotra_main;
    g_entry = entry;
    return previous;
}

std::string create_temp_input_file() {
    const std::string dir = temp_directory(std::getenv("TEMP"), std::getenv("TMP"), std::getenv("TMPDIR"));
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        std::string path = temp_input_name(dir, std::time(nullptr), g_nameCounter++);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            log_error(StringPackage::format("Could not create temporary file \"%s\": %s", path.c_str(),
                                            std::strerror(errno)));
            return {};
        }
        // Ten names per second: after a full round of clashes wait for the clock to move on.
        if (attempt % 10 == 0) ::usleep(250000);
    }
    log_error("Could not create a temporary file in \"" + dir + "\": every name was taken.");
    return {};
}

int TalvoDoc::GeneratePatternFile(const std::string& outputFile) {
    const std::string input = create_temp_input_file();
    if (input.empty()) return kEngineIoError;
    return run_engine(*this, input, {"-i" + input, "-o" + outputFile});
}

std::string installed_engine_home() { return dotra::library_installation_home("data/prolog/default.inc"); }

int run_engine(TalvoDoc& document, const std::string& inputPath, std::vector<std::string> arguments) {
    auto writer = std::make_unique<EngineXmlWriter>();
    std::string target = inputPath;
    writer->Write(document, target, true);
    log_info("Running dotra...");

    arguments.push_back(static_cast<uint32_t>(settings_console_log_level()) > 1 ? "-q" : "-!");
    for (std::string& s : document.Switches()) arguments.push_back(std::move(s));
    document.Switches().clear();

    std::string listed;
    for (const std::string& a : arguments) listed += "\n" + a;
    log_info(StringPackage::format("Calling dotra with switches:%s", listed.c_str()));

    const char* set_home = std::getenv("DOTRAHOME");
    const std::string home = set_home ? set_home : installed_engine_home();
    log_info(StringPackage::format("DOTRAHOME=%s%s", home.c_str(), set_home ? "" : " (installed data)"));
    std::vector<std::string> environment{"DOTRAHOME=" + home};

    std::vector<char*> argv = c_vector(arguments);
    std::vector<char*> envp = c_vector(environment);
    // The setting LedgerDatabase: the document's pages are recorded in that address ledger.
    DocumentLedger ledger(read_ledger_settings());
    int result = kEngineIoError;  // a ledger that cannot be opened writes no document
    if (ledger.ok())
        result = g_entry ? g_entry(static_cast<int>(arguments.size()), argv.data(), envp.data())
                         : dotra::dotra_main_recorded(static_cast<int>(arguments.size()), argv.data(),
                                                      envp.data(), ledger.recorder());
    log_info(StringPackage::format("Dotra returned %d", result));
    if (result < 0) log_engine_failure(-result, !g_entry || g_entry == &dotra::dotra_main);
    writer.reset();

    if (!settings_keep_temp_files()) {
        log_trace(StringPackage::format("Removing tempfile \"%s\"", inputPath.c_str()));
        delete_file(inputPath);
    }
    return result;
}

}  // namespace talvo
