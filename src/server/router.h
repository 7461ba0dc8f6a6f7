#pragma once

#include "src/server/http_message.h"

#include <functional>
#include <string>
#include <vector>

// One request on its way through the chain of steps to its handler.
struct Exchange {
    HttpRequest &request;
    HttpResponse &response;
    // The calling device's display name, set by the gate; empty before it.
    std::string clientName;
    // Work that must wait until the reply has been written to the client (a restart must not end
    // the process before its settings reply has gone out). The service runs it once, after the
    // write.
    std::function<void()> afterReply;

    // The first value of a header (names match in any letter case), or the empty text.
    std::string header(std::string_view name) const { return request.header(name); }
};

using Handler = std::function<void(Exchange &)>;
// A step before the handler, run on the request's header alone, before its body is read.
// Returning false ends the chain: the step has replied.
using Step = std::function<bool(Exchange &)>;

// The route table. Each route runs the steps attached before it was registered, then its handler.
// The not-found handler, set last, runs after every step for a request that matches no route.
class Router {
public:
    struct Route {
        std::string method;
        std::string path;
        std::vector<Step> steps;
        Handler handler;
    };

    void use(Step step) { steps.push_back(std::move(step)); }
    void get(std::string path, Handler handler);
    void post(std::string path, Handler handler);
    void notFound(Handler handler);

    // The route for a method and an exact path, or the not-found route.
    const Route &match(std::string_view method, std::string_view path) const;

private:
    void add(std::string method, std::string path, Handler handler);

    std::vector<Step> steps;
    std::vector<Route> routes;
    Route fallback;
};
