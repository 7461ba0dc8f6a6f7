/*
 * Sends through the platform notifier whenever notify is nonzero, negatives included; failures
 * stay in the log.
 */
#include "src/notify.h"

void SendNotification(App &app, const std::string &title, const std::string &message) {
    if (app.settings.notify == 0) {
        return;
    }
    if (auto error = app.platform.notifier.show(title, message, "")) {
        app.log.println("failed to send notification:", error.text());
    }
}
