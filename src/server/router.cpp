#include "src/server/router.h"

std::string Exchange::value(const std::string &key) const {
    auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

std::string Exchange::header(const std::string &name) const {
    return request.get_header_value(name, "", 0);
}

void Router::get(const std::string &pattern, Handler handler) {
    server.Get(pattern, chain(std::move(handler)));
}

void Router::post(const std::string &pattern, Handler handler) {
    server.Post(pattern, chain(std::move(handler)));
}

void Router::any(const std::string &pattern, Handler handler) {
    auto chained = chain(std::move(handler));
    server.Get(pattern, chained);
    server.Post(pattern, chained);
    server.Put(pattern, chained);
    server.Patch(pattern, chained);
    server.Delete(pattern, chained);
    server.Options(pattern, chained);
}

httplib::Server::Handler Router::chain(Handler handler) const {
    return [steps = steps, handler = std::move(handler)](const httplib::Request &request,
                                                         httplib::Response &response) {
        Exchange exchange{request, response, {}};
        for (const auto &step : steps) {
            if (!step(exchange)) {
                return;
            }
        }
        handler(exchange);
    };
}
