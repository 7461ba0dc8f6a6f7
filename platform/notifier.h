#pragma once

#include "base/error.h"

#include <string>

// Desktop notifications.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows a passing notification and returns once the system has accepted or refused it. Title
    // and message are shown literally, whatever characters they hold; iconPath may be empty.
    // Any thread may call it, several at once.
    virtual Error show(const std::string &title, const std::string &message,
                       const std::string &iconPath) = 0;
};
