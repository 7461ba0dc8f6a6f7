/*
 * Each route and the not-found route copy the steps registered so far, so a step added later never
 * runs for them.
 */
#include "src/server/router.h"

void Router::get(std::string path, Handler handler) {
    add("GET", std::move(path), std::move(handler));
}

void Router::post(std::string path, Handler handler) {
    add("POST", std::move(path), std::move(handler));
}

void Router::notFound(Handler handler) {
    fallback = Route{"", "", steps, std::move(handler)};
}

void Router::add(std::string method, std::string path, Handler handler) {
    routes.push_back(Route{std::move(method), std::move(path), steps, std::move(handler)});
}

const Router::Route &Router::match(std::string_view method, std::string_view path) const {
    // Exact, case-sensitive comparison in registration order; for a duplicate method and path the
    // first registration wins.
    for (const auto &route : routes) {
        if (route.method == method && route.path == path) {
            return route;
        }
    }
    return fallback;
}
