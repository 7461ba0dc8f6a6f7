#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// One request on its way through the chain of steps to its handler.
struct Exchange {
    const httplib::Request &request;
    httplib::Response &response;
    std::map<std::string, std::string> values; // request-scoped values set by the steps

    // The value stored under key, or the empty text.
    std::string value(const std::string &key) const;
    // The first value of a header (names match in any letter case), or the empty text.
    std::string header(const std::string &name) const;
};

using Handler = std::function<void(Exchange &)>;
// A step before the handler; returning false ends the chain (the step has replied).
using Step = std::function<bool(Exchange &)>;

// Registers routes on the server in order. Each route runs the steps attached before it was
// registered, then its handler.
class Router {
public:
    explicit Router(httplib::Server &server) : server(server) {}

    void use(Step step) { steps.push_back(std::move(step)); }
    void get(const std::string &pattern, Handler handler);
    void post(const std::string &pattern, Handler handler);
    // Every method; registered last, it catches requests that match no route.
    void any(const std::string &pattern, Handler handler);

private:
    httplib::Server::Handler chain(Handler handler) const;

    httplib::Server &server;
    std::vector<Step> steps;
};
