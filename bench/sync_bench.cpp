// Speed of the hot paths: a phone's poll through the real server on loopback, and the base64
// work of a large image. Run with `make bench`.
#include "../tests/support.h"
#include "src/base64.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Polls over one keep-alive connection for as long as the benchmark runs.
void pollLoop(benchmark::State &state, int port, const std::string &version) {
    // One client with keep-alive, so each iteration times a request on an open connection rather
    // than a new connect.
    HttpClient client("127.0.0.1", port);
    client.keepAlive(true);
    Headers headers{{"X-Version", version}, {"X-Client-Name", "Bench"}};
    for (auto _ : state) {
        auto reply = client.get("/poll", headers);
        // A missing reply or any status but 200 stops the run and marks it failed, rather than
        // timing errors.
        if (!reply || reply->status != 200) {
            state.SkipWithError("poll failed");
            break;
        }
    }
}

void pollInStep(benchmark::State &state) {
    TestServer server;
    pollLoop(state, server.port(), "0");
}
// Real time, since much of a poll is spent waiting on the loopback socket rather than on this
// thread's CPU.
BENCHMARK(pollInStep)->UseRealTime();

void pollBehindWithText(benchmark::State &state) {
    TestServer server;
    {
        // The clipboard fields are set under their state lock before the client sends anything.
        std::lock_guard lock(server.app.clipboard.stateLock);
        server.app.clipboard.kind = "text";
        server.app.clipboard.text = std::string(1000, 'x');
        // The stored version 5 differs from the 1 the client sends, so every poll meets a newer
        // clipboard holding 1000 bytes of text.
        server.app.clipboard.version = 5;
    }
    pollLoop(state, server.port(), "1");
}
BENCHMARK(pollBehindWithText)->UseRealTime();

std::string randomBytes(std::size_t size) {
    // A fixed seed gives the same bytes on every run, so results compare across runs.
    std::mt19937_64 random(42);
    std::string bytes(size, '\0');
    for (auto &byte : bytes) {
        // Each byte keeps the low eight bits of a 64-bit draw.
        byte = static_cast<char>(random());
    }
    return bytes;
}

void base64Encode10MB(benchmark::State &state) {
    auto image = randomBytes(10 * 1024 * 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeBase64(image));
    }
    // Throughput counts the input bytes, 10 MiB per iteration.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(base64Encode10MB)->Unit(benchmark::kMillisecond);

void base64Decode10MB(benchmark::State &state) {
    auto text = encodeBase64(randomBytes(10 * 1024 * 1024));
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeBase64(text));
    }
    // Here the base64 text is counted, about four thirds of the 10 MiB.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(base64Decode10MB)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which reads the benchmark flags and runs each registered benchmark.
BENCHMARK_MAIN();
