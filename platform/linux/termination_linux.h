#pragma once

#include "platform/termination.h"

// SIGINT and SIGTERM. They are blocked in every thread of the process and taken by one thread of
// their own, so that no other thread is ever interrupted by them.
class SignalTermination final : public TerminationFacility {
public:
    void onRequest(std::function<void()> request) override;
};
