#include "src/open_browser.h"

Error OpenBrowser(App &app, const std::string &url) {
    return app.processes.start(browserCommand(url));
}
