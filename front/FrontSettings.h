// The document API's settings under Talvo/KTS/SheetMaker and the process log it starts.
#pragma once

#include <string>

namespace talvo {

// The first call opens the settings and, when ConsoleLogLevel is not 6, attaches a console log sink at
// that level; it answers true. Every later call answers false.
bool start_logging();

// ConsoleLogLevel (default 6) and KeepTempFiles (default false), read at each call.
int settings_console_log_level();
bool settings_keep_temp_files();

// Deletes a file; a missing file or a failure is ignored.
void delete_file(const std::string& path);

}  // namespace talvo
