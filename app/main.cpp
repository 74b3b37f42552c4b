// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <string>
#include <vector>

#include "app/english_texts.h"
#include "app/pelio_config.h"
#include "core/menu/radio_app_delegate.h"
#include "platform/linux/cli/command_line.h"
#include "platform/linux/desktop/desktop_session.h"
#include "platform/linux/gettext/gettext_string_table.h"

namespace {

// `text` with each "%s" replaced by the next of `values`, in order.
std::string filledIn(std::string text, const std::vector<std::string>& values) {
    std::size_t at = 0;
    for (const auto& value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos) break;
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // The catalogs answer --help as they answer the menu, in the user's language.
    kestrum::linux::GettextStringTable texts(
        "pelio-menu", kestrum::linux::GettextStringTable::localeDirBesideExecutable(),
        pelio::englishTexts());
    auto text = [&texts](const std::string& key) { return texts.lookup(key); };
    std::vector<std::string> arguments;
    if (auto exitStatus = kestrum::linux::parseCommandLine(
            {.name = "pelio-menu",
             .version = PELIO_VERSION,
             .parameters = {},
             .summary = text(kestrum::linux::helpKey("help_summary")),
             .description = filledIn(text(kestrum::linux::helpKey("help_description")),
                                     {"~/.config/" PELIO_APP_ID "/defaults.json",
                                      "~/.config/autostart/" PELIO_APP_ID ".desktop"}),
             .bugReportUrl = PELIO_BUG_TRACKER,
             .text = text},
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
