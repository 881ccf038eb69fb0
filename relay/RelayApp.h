// The BtBridge program shell: start-up, the main loop with the tray icon and the debug console, and the
// shut-down order. The main loop stands where the hidden window's message loop would be: the manager
// thread and the tray menu post their messages to it, and SIGINT, SIGTERM and SIGHUP end it like "Exit".
#pragma once

#include <string>
#include <vector>

#include "relay/BtManager.h"
#include "relay/DebugSetting.h"
#include "relay/RelayOptions.h"
#include "relay/sys/PostQueue.h"
#include "relay/sys/UniqueFd.h"
#include "relay/tray/TrayIcon.h"

namespace relay {

class RelayApp {
  public:
    RelayApp();

    // Runs the program with its settings until "Exit" or a signal; returns the exit code: 0, or 1 when
    // the system bus or BlueZ cannot be reached (outside a service manager, which gets a status line and
    // a wait instead).
    int Run(const RelayOptions& options, const std::string& commandLine);
    // False when the manager did not stop in time: its threads still run and the process must end
    // without tearing anything down.
    bool StoppedCleanly() const { return stoppedCleanly_; }

  private:
    void MessageLoop();
    void WindowProcedure(int message);
    void ToggleDebugConsole();
    void OpenConsole();
    void CloseConsole();
    void ShutDown();
    void NoteLater(std::string text);
    void ListenerStopped();

    RelayOptions options_;
    PostQueue<int> window_;
    UniqueFd signals_;
    TrayIcon tray_;
    CBtManager manager_;
    DebugSetting setting_;
    bool consoleShown_ = false;
    bool listenerStopped_ = false;
    bool quit_ = false;
    bool stoppedCleanly_ = true;
    int exitCode_ = 0;
    // Problems found before the log is set up, logged right after it.
    std::vector<std::string> notes_;
};

}  // namespace relay
