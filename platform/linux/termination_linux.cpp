#include "platform/linux/termination_linux.h"

#include <csignal>
#include <pthread.h>
#include <thread>

void SignalTermination::onRequest(std::function<void()> request) {
    // Blocked here, before other threads exist, so every thread inherits the mask and the
    // signals reach only the waiting thread below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, request = std::move(request)] {
        int received = 0;
        sigwait(&signals, &received);
        request();
    }).detach();
}
