#pragma once

#include "platform/termination.h"

// Ctrl+C, Ctrl+Break and the closing of a console the program was started from.
class ConsoleTermination final : public TerminationFacility {
public:
    void onRequest(std::function<void()> request) override;
};
