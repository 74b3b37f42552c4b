// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <string>
#include <vector>

#include "app/english_texts.h"
#include "app/pelio_config.h"
#include "core/menu/radio_app_delegate.h"
#include "platform/linux/cli/command_line.h"
#include "platform/linux/desktop/desktop_session.h"

namespace {

const char* const kDescription =
    "Choose a channel in the tray menu to play it; choose it again to pause or resume.\n"
    "Settings: ~/.config/" PELIO_APP_ID
    "/defaults.json (shortcut bindings);\n"
    "login item: ~/.config/autostart/" PELIO_APP_ID
    ".desktop.\n"
    "\n"
    "Exit status: 0 after Quit, or when Pelio Menu already runs; 1 without a usable\n"
    "D-Bus session bus; 2 for a command line it cannot use.\n"
    "See pelio-menu(1).";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    if (auto exitStatus = kestrum::linux::parseCommandLine(
            {.name = "pelio-menu",
             .version = PELIO_VERSION,
             .parameters = {},
             .summary = "Live channels of Český rozhlas from the system tray.",
             .description = kDescription},
            nullptr, 0, argc, argv, arguments)) {
        return *exitStatus;
    }

    pelio::PelioConfig config;
    kestrum::linux::DesktopSession session({
        .identity = {PELIO_APP_ID, "pelio_menu", PELIO_VERSION},
        .displayName = config.appName,
        .textDomain = "pelio-menu",
        .launchCommand = {},
        .media = nullptr,
        .englishTexts = pelio::englishTexts(),
    });
    if (auto exitStatus = session.start("pelio-menu")) return *exitStatus;

    // The session owns the delegate and every service, and lets them go before main returns.
    return session.run(std::make_shared<kestrum::RadioAppDelegate<pelio::PelioConfig>>(config));
}
