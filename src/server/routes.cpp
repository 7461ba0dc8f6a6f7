/*
 * Builds the server's route table in the order that decides which steps guard which routes.
 */
#include "src/server/routes.h"

#include "src/app.h"
#include "src/assets.h"
#include "src/server/clipboard_routes.h"
#include "src/server/gate.h"
#include "src/server/guide.h"
#include "src/server/phone_page.h"
#include "src/server/poll.h"
#include "src/server/settings_route.h"

Router setupRouter(App &app) {
    // The auth step reaches this state through the shared pointer its lambda captures by value;
    // app is captured by reference and must outlive the router.
    auto gate = std::make_shared<GateState>(app.clock);

    Router router;
    router.use([&app](Exchange &exchange) { return hostStep(app, exchange); });
    router.get("/favicon.ico", [](Exchange &exchange) {
        exchange.response.setContent(std::string(assets::icon()), "image/x-icon");
    });
    router.get("/shortcuts.png", [](Exchange &exchange) {
        exchange.response.setContent(std::string(assets::shortcutsPng()), "image/png");
    });
    router.get("/", [&app](Exchange &exchange) { guideHandler(app, exchange, app.guidePage); });
    router.get("/phone",
               [&app](Exchange &exchange) { phonePageHandler(app, exchange, app.phonePage); });

    // Routes registered above run only the host step; those below also pass the client name and
    // auth steps.
    router.use(clientNameStep);
    router.use([&app, gate](Exchange &exchange) { return authStep(app, *gate, exchange); });

    router.get("/get", [&app](Exchange &exchange) { getHandler(app, exchange); });
    router.post("/set", [&app](Exchange &exchange) { setHandler(app, exchange); });
    router.post("/settings", [&app](Exchange &exchange) { settingsHandler(app, exchange); });
    router.get("/poll", [&app](Exchange &exchange) { pollHandler(app, exchange); });
    // Registered last, the not-found route carries all three steps, so an unknown path goes
    // through the name and auth steps before the 404.
    router.notFound([](Exchange &exchange) {
        exchange.response.status = 404;
        exchange.response.setContent("404 page not found", "text/plain");
    });
    return router;
}
