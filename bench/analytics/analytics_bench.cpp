// SPDX-License-Identifier: GPL-3.0-or-later
// What recording an event costs the caller (the main loop) over the real libcurl session,
// when the collector never answers and when nothing listens at all. Target: well under
// a millisecond per event in both, since the caller must never wait for the network.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/analytics/analytics.h"
#include "platform/linux/curl/curl_url_session.h"

namespace {

using namespace kestrum;

// A socket that listens and never accepts: connections complete in the kernel, and
// requests are never answered. With keepListening false, the port is closed again.
int localPort(bool keepListening, int* fd) {
    *fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(*fd, 128);
    socklen_t length = sizeof address;
    getsockname(*fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (!keepListening) {
        close(*fd);
        *fd = -1;
    }
    return ntohs(address.sin_port);
}

void trackEvents(benchmark::State& state, bool collectorHangs) {
    int fd = -1;
    const int port = localPort(collectorHangs, &fd);
    Service<URLSession>::install(std::make_shared<linux::CurlURLSession>());
    Service<AnalyticsSettings>::install(std::make_shared<AnalyticsSettings>(AnalyticsSettings{
        "http://127.0.0.1:" + std::to_string(port) + "/api/event", "bench.example"}));
    for (auto _ : state) Analytics::shared().channelPlayed("Radiožurnál", "Pelio Menu");
    Service<URLSession>::install(nullptr);
    Service<AnalyticsSettings>::install(nullptr);
    if (fd >= 0) close(fd);
}

void BM_TrackWithHangingCollector(benchmark::State& state) {
    trackEvents(state, true);
}
void BM_TrackWithCollectorDown(benchmark::State& state) {
    trackEvents(state, false);
}

BENCHMARK(BM_TrackWithHangingCollector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackWithCollectorDown)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
