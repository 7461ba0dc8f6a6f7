/*
 * Answers network queries from values the test sets, each call guarded by one mutex so that test
 * and server threads may mix calls.
 */
#pragma once

#include "platform/network.h"

#include <mutex>

// Interfaces and a host name set by the test.
class FixedNetwork final : public NetworkFacility {
public:
    std::error_code listInterfaces(std::vector<NetworkInterface> &list) override {
        std::lock_guard lock(mutex);
        // A set failure wins over any interfaces and leaves the caller's list untouched; a default
        // error code means success.
        if (failure) {
            return failure;
        }
        list = interfaces;
        return {};
    }
    std::optional<std::string> hostName() override {
        std::lock_guard lock(mutex);
        return host;
    }

    void set(std::vector<NetworkInterface> list) {
        std::lock_guard lock(mutex);
        interfaces = std::move(list);
    }
    void setHostName(std::optional<std::string> name) {
        std::lock_guard lock(mutex);
        host = std::move(name);
    }
    void failWith(std::error_code error) {
        std::lock_guard lock(mutex);
        failure = error;
    }

private:
    std::mutex mutex;
    std::vector<NetworkInterface> interfaces;
    std::optional<std::string> host;
    std::error_code failure;
};
