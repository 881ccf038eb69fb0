// The document API on top of the core utilities: log, exceptions, bit fields, settings, files.
#include "front/FrontErrors.h"
#include "front/FrontLog.h"
#include "front/FrontSettings.h"
#include "util/BitArray.h"
#include "util/ConsoleLogObserver.h"
#include "util/ErrorReport.h"
#include "util/FilePackage.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/TalvoException.h"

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

void log_trace(const std::string& message) { logTraceText(message); }
void log_info(const std::string& message) { logInformationText(message); }
void log_warning(const std::string& message) { logWarningText(message); }
void log_error(const std::string& message) { logErrorText(message); }

void throw_invalid_page_address(const std::string& text) {
    raise(InvalidPageAddressException(formatMessage("Invalid page address: %s", text)));
}

uint64_t set_bit_field(uint64_t value, int startBit, int stopBit, uint64_t bits) {
    BitArray array(value);
    array.setBits(startBit, stopBit, bits);
    return array.value();
}

std::string current_exception_text() {
    try {
        throw;
    } catch (const TalvoException& e) {
        return std::string(e.typeName()) + ": " + e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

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
