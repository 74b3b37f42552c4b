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
    if (auto exitStatus = session.start("pelio-menu")) return *exitStatus;

    app = session.application();
    delegate = std::make_shared<kestrum::RadioAppDelegate<pelio::PelioConfig>>(config);
    app->setDelegate(delegate);
    app->run();
    return 0;
}
