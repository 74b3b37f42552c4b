#include <cstdio>
#include <memory>

#include "app/pelio_config.h"
#include "core/shell/radio_app_delegate.h"
#include "platform/linux/desktop/desktop_session.h"

namespace {

// Held for the life of the process.
std::shared_ptr<kestrum::Application> app;
std::shared_ptr<kestrum::RadioAppDelegate<pelio::PelioConfig>> delegate;

}  // namespace

int main() {
    pelio::PelioConfig config;
    kestrum::linux::DesktopSession session({
        .identity = {PELIO_APP_ID, "pelio_menu", PELIO_VERSION},
        .displayName = config.appName,
        .textDomain = "pelio-menu",
        .launchCommand = {},
        .media = {},
    });
    std::string problem;
    if (!session.claimSingleInstance(problem)) {
        std::fprintf(stderr, "pelio-menu: %s\n", problem.c_str());
        return problem.find("already running") != std::string::npos ? 0 : 1;
    }
    session.install();

    app = session.application();
    delegate = std::make_shared<kestrum::RadioAppDelegate<pelio::PelioConfig>>(config);
    app->setDelegate(delegate);
    app->run();
    return 0;
}
