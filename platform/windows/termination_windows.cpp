#include "platform/windows/termination_windows.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace {

// The console handler has no context argument, so the request has to live here; the program
// asks for it once.
std::function<void()> pendingRequest;
std::atomic<bool> requested = false;

BOOL WINAPI handleConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (!requested.exchange(true)) {
        std::thread(pendingRequest).detach();
    }
    return TRUE;
}

} // namespace

void ConsoleTermination::onRequest(std::function<void()> request) {
    pendingRequest = std::move(request);
    SetConsoleCtrlHandler(handleConsoleEvent, TRUE);
}
