// SPDX-License-Identifier: GPL-3.0-or-later
// A process shaped like the application: the curl session installed as the shared URL
// session, analytics events sent through the shared client. It waits for SIGTERM, then
// returns from main, so the shared session is destroyed at exit with its requests still
// unanswered. The test expects it to be gone at once.
#include <signal.h>

#include <memory>

#include "core/analytics/analytics.h"
#include "platform/linux/curl/curl_url_session.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Blocked before any thread starts, so every thread leaves SIGTERM to sigwait.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    using namespace kestrum;
    Service<URLSession>::install(std::make_shared<linux::CurlURLSession>());
    Service<AnalyticsSettings>::install(
        std::make_shared<AnalyticsSettings>(AnalyticsSettings{argv[1], "probe.example"}));
    Analytics::shared().appLaunched("Probe");
    for (int i = 0; i < 20; ++i)
        Analytics::shared().channelPlayed("Channel " + std::to_string(i), "Probe");

    int signal = 0;
    sigwait(&quit, &signal);
    return 0;
}
