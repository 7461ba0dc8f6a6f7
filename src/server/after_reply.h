#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>

// Work that must wait until a reply has been written to the client (a restart must not end the
// process before its settings reply has gone out). The server runs it from its request log, which
// comes after the reply is written.
class AfterReply {
public:
    void add(const httplib::Response &response, std::function<void()> work) {
        std::lock_guard lock(mutex);
        pending[&response] = std::move(work);
    }

    void run(const httplib::Response &response) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex);
            auto found = pending.find(&response);
            if (found == pending.end()) {
                return;
            }
            work = std::move(found->second);
            pending.erase(found);
        }
        work();
    }

private:
    std::mutex mutex;
    std::map<const httplib::Response *, std::function<void()>> pending;
};
