// The document API's settings and the process log it starts.
#include "front/FrontSettings.h"

#include "util/ConsoleLogObserver.h"
#include "util/FilePackage.h"
#include "util/Log.h"
#include "util/Settings.h"

namespace talvo {

namespace {

constexpr int kNoConsole = 6;  // a console level that receives nothing

// Created by the first document and never destroyed, like the log itself: the console observer stays
// attached to the log, and the settings' registry handles would otherwise be closed at exit after the
// registry layer's own state is gone.
Settings* g_settings = nullptr;
ConsoleLogObserver* g_console = nullptr;
bool g_logStarted = false;

Settings& settings() {
    if (!g_settings) g_settings = new Settings(kSheetMakerSettingsPath);
    return *g_settings;
}

}  // namespace

bool start_logging() {
    if (g_logStarted) return false;
    g_logStarted = true;
    const int level = settings().readNumber("ConsoleLogLevel", kNoConsole);
    if (level != kNoConsole) {
        g_console = new ConsoleLogObserver(level, "Talvo", true);
        Log::instance().attachLogObserver(*g_console);
    }
    return true;
}

int settings_console_log_level() { return settings().readNumber("ConsoleLogLevel", kNoConsole); }

bool settings_keep_temp_files() { return settings().readBool("KeepTempFiles", false); }

void delete_file(const std::string& path) { FilePackage::deleteFile(path, false); }

}  // namespace talvo
