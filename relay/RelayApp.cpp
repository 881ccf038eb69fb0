/*
 * Runs the program's main thread: it sets up signals, the saved console state, the tray icon and
 * the log, starts the manager, then loops until something sets quit_. Tray commands and the
 * manager's messages both go through window_, so the icon and console change on this thread. The
 * order in Run() matters: signals are blocked before threads exist, and texts produced before the
 * log is set up wait in notes_. Shutdown stops the manager first, then saves the console state and
 * removes the icon.
 */
#include "relay/RelayApp.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "relay/RelayLog.h"
#include "relay/sys/ServiceManager.h"
#include "relay/tray/IconPictures.h"

namespace relay {

namespace {

// The signals that end the program as "Exit" does (the console control events).
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

int IconForMessage(int message) {
    switch (message) {
        case kMsgPenArrived: return kIconPenDocked;
        case kMsgLastPenGone: return kIconReady;
        // kMsgListenerStopped ends up here; WindowProcedure passes in nothing but the three
        // manager messages.
        default: return kIconStopped;
    }
}

}  // namespace

// The manager calls this on its own thread, so it only posts; the message is handled later in
// MessageLoop().
RelayApp::RelayApp() : manager_([this](int message) { return window_.Post(message); }) {}

void RelayApp::NoteLater(std::string text) { notes_.push_back(std::move(text)); }

int RelayApp::Run(const RelayOptions& options, const std::string& commandLine) {
    options_ = options;

    // Peers that reset their side must not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndSignals) sigaddset(&set, s);
    // Blocked before any thread starts, so that every thread inherits the mask and only the main loop
    // sees them.
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0) signals_.Reset(::signalfd(-1, &set, SFD_CLOEXEC));
    if (!signals_.Valid())
        NoteLater(std::string("SIGINT, SIGTERM and SIGHUP cannot be handled: ") + std::strerror(errno));

    std::string problem;
    // Stays 0, which leaves the console hidden, when the key cannot be opened or the value cannot
    // be read.
    uint32_t debug = 0;
    if (setting_.Open(problem)) debug = setting_.Read(problem);
    if (!problem.empty()) NoteLater(problem);

    std::string reason;
    TrayIcon::Handlers handlers;
    // Posted rather than carried out inside the tray's callback, so that commands take effect in
    // WindowProcedure like the manager's messages.
    handlers.command = [this](int command) { window_.Post(command); };
    handlers.note = [](const std::string& text) {
        Log(kLogApplication, "ComSocketMainThread - %s\n", text.c_str());
    };
    if (!tray_.Add(TrayTip(options_), kIconReady, debug != 0, std::move(handlers), reason)) {
        NoteLater("running without a tray icon: " + reason);
    }
    if (debug != 0) OpenConsole();

    // F_GETFD fails when the program was started with stdout closed; the log then gets -1 in place
    // of that descriptor.
    const bool haveStdout = ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
    // Run from a terminal, the log is seen there without the debug console.
    const bool stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    RelayLog::Instance().Setup(kLogAllCategories,
                               DebugChannel::FromEnvironment("BtBridge", LoggingToJournal()),
                               haveStdout ? STDOUT_FILENO : -1, stderrIsTerminal ? STDERR_FILENO : -1);
    // OpenConsole() may have run before Setup(), so the log is told the state again.
    RelayLog::Instance().SetConsoleShown(consoleShown_);

    // Ready before the device's thread exists, whose status lines then follow this one.
    NotifyReady("Looking for BlueZ");
    manager_.Start(options_.host, options_.port, options_.service, UnderServiceManager());

    Log(kLogApplication, "%s\n", commandLine.c_str());
    Log(kLogApplication,
        "ComSocketMainThread - started with arguments:\n   HostAddress - %s\n   HostPort - %d\n   "
        "ServiceName - %s\n",
        options_.host.c_str(), options_.port, options_.service.c_str());
    if (!IsDottedIpv4(options_.host))
        NoteLater("HostAddress " + options_.host + " is not a dotted IPv4 address; pens cannot be relayed");
    if (options_.port < 0 || options_.port > 65535)
        NoteLater("HostPort " + std::to_string(options_.port) + " is not a TCP port; pens cannot be relayed");
    for (const std::string& note : notes_) Log(kLogApplication, "ComSocketMainThread - %s\n", note.c_str());
    notes_.clear();

    MessageLoop();
    ShutDown();
    return exitCode_;
}

void RelayApp::MessageLoop() {
    while (!quit_) {
        // poll ignores negative descriptors, so the third entry stays idle unless PollSetup()
        // fills it in for the tray.
        pollfd waits[3] = {{window_.Fd(), POLLIN, 0}, {signals_.Get(), POLLIN, 0}, {-1, 0, 0}};
        const int timeout = tray_.PollSetup(waits[2]);
        if (::poll(waits, 3, timeout) < 0) {
            if (errno == EINTR) continue;
            Log(kLogError, "ComSocketMainThread - poll failed: %s\n", std::strerror(errno));
            quit_ = true;
            break;
        }
        if (waits[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signals_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                Log(kLogApplication, "ComSocketMainThread - %s, exiting\n",
                    ::strsignal(static_cast<int>(info.ssi_signo)));
                // The rest of this turn still runs, but the queue below is not drained, because
                // its loop checks quit_ first.
                quit_ = true;
            }
        }
        if (tray_.Connected() && tray_.Process() < 0) {
            Log(kLogApplication,
                "ComSocketMainThread - the session bus has gone; running without a tray icon\n");
        }
        if (waits[0].revents & POLLIN) {
            // Acknowledged before draining: in the other order, a message posted between the last
            // Take() and the acknowledgement could lose its wake-up.
            window_.Acknowledge();
            while (!quit_) {
                const std::optional<int> message = window_.Take();
                if (!message) break;
                WindowProcedure(*message);
            }
        }
    }
}

void RelayApp::WindowProcedure(int message) {
    switch (message) {
        case kCommandExit: quit_ = true; break;
        case kCommandDebug: ToggleDebugConsole(); break;
        case kMsgPenArrived:
        case kMsgLastPenGone:
        case kMsgListenerStopped:
            // No pen can arrive once the listener has stopped: the icon says "stopped" from then on,
            // whatever the pens still connected do.
            if (message == kMsgListenerStopped) ListenerStopped();
            // For example, when the last pen leaves after the listener has stopped, the message
            // alone would bring back the ready icon.
            tray_.SetIcon(listenerStopped_ ? kIconStopped : IconForMessage(message));
            break;
        default: break;
    }
}

void RelayApp::ListenerStopped() {
    listenerStopped_ = true;
    // The manager stores the reason before it posts the message, so the copy is complete here.
    const DeviceEnd end = manager_.ListenerEnd();
    // Under a service manager the device is started with waitForBluez and waits instead of ending,
    // so this mainly concerns a run by hand.
    if (end.bluezMissing && !quit_) {
        // Without the system bus or BlueZ nothing can ever be relayed: say so where the user looks and
        // end, rather than sit in the tray doing nothing.
        const std::string text =
            "BtBridge: " + end.reason +
            (end.busMissing
                 ? "\nBtBridge needs the D-Bus system bus, which is not running or not reachable "
                   "here; start it (for example \"systemctl start dbus\"), then bluetoothd, and run "
                   "BtBridge again.\n"
                 : "\nBtBridge needs bluetoothd (BlueZ) on the system bus; start it (for example "
                   "\"systemctl start bluetooth\") and run BtBridge again.\n");
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        Log(kLogApplication, "ComSocketMainThread - ending: %s\n", end.reason.c_str());
        exitCode_ = 1;
        quit_ = true;
        return;
    }
    if (!end.reason.empty()) NotifyStatus("Not listening: " + end.reason);
}

void RelayApp::ToggleDebugConsole() {
    if (consoleShown_) {
        CloseConsole();
    } else {
        OpenConsole();
    }
    tray_.SetDebugShown(consoleShown_);
}

void RelayApp::OpenConsole() {
    consoleShown_ = true;
    // The escape sequence that sets the window title makes sense only on a terminal; in a
    // redirected file it would be stray bytes.
    if (::isatty(STDOUT_FILENO) == 1) {
        const std::string title = "\033]0;" + ConsoleTitle(options_) + "\007";
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, title.data(), title.size());
    }
    RelayLog::Instance().SetConsoleShown(true);
}

void RelayApp::CloseConsole() {
    consoleShown_ = false;
    RelayLog::Instance().SetConsoleShown(false);
}

void RelayApp::ShutDown() {
    NotifyStopping();
    // The main loop no longer runs, so icon messages the manager posts from here on are not
    // handled. The call can block for up to kStopTimeoutMs, 20 seconds.
    if (!manager_.Stop(kStopTimeoutMs)) {
        stoppedCleanly_ = false;
        Log(kLogApplication, "ComSocketMainThread - the manager did not stop within %d ms; ending anyway\n",
            kStopTimeoutMs);
    }
    std::string problem;
    // Saves the state as it is at exit, toggles included: a 1 is read back at the next start as
    // debug != 0 and opens the console.
    if (setting_.IsOpen() && !setting_.Write(consoleShown_ ? 1 : 0, problem)) {
        Log(kLogApplication, "ComSocketMainThread - the debug console state is not saved: %s\n",
            problem.c_str());
    }
    setting_.Close();
    tray_.Remove();
}

}  // namespace relay
