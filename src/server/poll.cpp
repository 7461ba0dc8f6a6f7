#include "src/server/poll.h"

#include "src/server/clipboard_routes.h"
#include "src/server/json_reply.h"
#include "src/server/version.h"

namespace {

// Refreshes the device's entry when the handler is left, whichever way: after every reply, after
// a delivery with its notification, and when the handler fails.
class PollRecord {
public:
    PollRecord(DeviceTable &devices, std::string name) : devices(devices), name(std::move(name)) {}
    ~PollRecord() { markDevicePolled(devices, name); }
    PollRecord(const PollRecord &) = delete;
    PollRecord &operator=(const PollRecord &) = delete;

private:
    DeviceTable &devices;
    std::string name;
};

enum class Outcome { inStep, behind, adopted, conflict };

} // namespace

void pollHandler(App &app, Exchange &exchange) {
    auto name = exchange.clientName;
    PollRecord record(app.devices, name);
    bool present = isDevicePresent(app.devices, name);

    auto phone = versionOfRequest(exchange);
    if (!phone) {
        return;
    }

    Outcome outcome;
    std::int64_t pc = 0;
    {
        // Comparison and adoption under one hold, so an adoption never overwrites a version a
        // watcher stamped after the comparison.
        std::lock_guard lock(app.clipboard.stateLock);
        pc = app.clipboard.version;
        if (*phone == pc) {
            outcome = Outcome::inStep;
        } else if (*phone < pc) {
            outcome = Outcome::behind;
        } else if (!present) {
            setClipboardVersion(app.clipboard, *phone);
            outcome = Outcome::adopted;
        } else {
            outcome = Outcome::conflict;
        }
    }

    switch (outcome) {
    case Outcome::inStep:
    case Outcome::adopted:
        replyJson(exchange.response, 200, {{"status", "ok"}});
        break;
    case Outcome::behind:
        app.log.println("from PC to phone: ", *phone, "<", pc);
        getHandler(app, exchange);
        break;
    case Outcome::conflict:
        app.log.println("from phone to PC: ", *phone, ">", pc);
        replyJson(exchange.response, 200, {{"status", "conflict"}});
        break;
    }
}
