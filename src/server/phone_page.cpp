/*
 * Serves the phone recipe page: after the local-page check, renders the template with the recipe
 * and version text.
 */
#include "src/server/phone_page.h"

#include "src/assets.h"
#include "src/server/json_reply.h"
#include "src/server/local_page.h"

void phonePageHandler(App &app, Exchange &exchange, const HtmlTemplate &page) {
    if (!admitLocalPage(exchange)) {
        return;
    }
    auto rendered = renderHtmlTemplate(page, {{"Recipe", std::string(assets::phoneRecipe())},
                                              {"Version", std::string(assets::version())}});
    // A template failure is logged and answered with 500 instead of a partial page.
    if (rendered.error) {
        app.log.line(rendered.error.text());
        replyStatus(exchange.response, 500);
        return;
    }
    exchange.response.status = 200;
    exchange.response.setContent(std::move(rendered.html), "text/html; charset=utf-8");
}
