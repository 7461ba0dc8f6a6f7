/*
 * BusError::text turns an sd-bus error, or else an errno value, into text, and openBus connects
 * either to the user's session bus or to an explicit address, returning the handle or an error.
 */
#include "platform/linux/bus_linux.h"

#include <cstring>
#include <system_error>

std::string BusError::text(int errorNumber) const {
    if (sd_bus_error_is_set(&error)) {
        return std::string(error.name) + ": " + (error.message ? error.message : "");
    }
    // sd-bus reports failures as negative errno values, so the sign is dropped before the lookup.
    return std::generic_category().message(errorNumber < 0 ? -errorNumber : errorNumber);
}

OpenedBus openBus(const std::string &address) {
    sd_bus *raw = nullptr;
    int result = 0;
    if (address.empty()) {
        result = sd_bus_open_user(&raw);
    } else {
        result = sd_bus_new(&raw);
        if (result >= 0) {
            // Held in a BusHandle so the half-built bus is closed if any step below fails; it is
            // released back to raw only when all three succeed.
            BusHandle created(raw);
            raw = nullptr;
            // The chain stops at the first negative result, which is kept for the message.
            if ((result = sd_bus_set_address(created.get(), address.c_str())) >= 0 &&
                (result = sd_bus_set_bus_client(created.get(), 1)) >= 0 &&
                (result = sd_bus_start(created.get())) >= 0) {
                raw = created.release();
            }
        }
    }
    // One check covers a failure of sd_bus_open_user, sd_bus_new or any later step.
    if (result < 0) {
        return {{},
                Error("cannot connect to the session bus: " +
                      std::generic_category().message(-result))};
    }
    return {BusHandle(raw), {}};
}
