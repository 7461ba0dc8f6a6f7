#include "src/server/recovery.h"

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
    std::string report = "[Recovery] panic recovered:\n" + request.method + " " + request.target +
                         " " + request.version + "\n";
    for (const auto &header : request.headers) {
        // The password never reaches a log.
        if (!equalsIgnoringCase(header.name, "X-Password")) {
            report += header.name + ": " + header.value + "\n";
        }
    }
    return report + describeFailure(failure);
}
