#include "src/server/recovery.h"

#include "base/quote.h"

namespace {

std::string describeFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace

std::string recoveryReport(const HttpRequest &request, std::exception_ptr failure) {
    // Everything from the request is escaped: none of it can forge a line or drive a terminal.
    std::string report = "[Recovery] panic recovered:\n" + escapeForMessage(request.method) + " " +
                         escapeForMessage(request.target) + " " + request.version + "\n";
    for (const auto &header : request.headers) {
        // The password never reaches a log.
        if (!equalsIgnoringCase(header.name, "X-Password")) {
            report += escapeForMessage(header.name) + ": " + escapeForMessage(header.value) + "\n";
        }
    }
    return report + describeFailure(failure);
}
