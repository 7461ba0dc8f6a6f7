/*
 * Hands the browser command for the URL to the platform process starter.
 */
#include "src/open_browser.h"

Error OpenBrowser(App &app, const std::string &url) {
    return app.platform.processes.start(browserCommand(url));
}
