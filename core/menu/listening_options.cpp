// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/listening_options.h"

#include <variant>

#include "core/hotkeys/user_defaults.h"
#include "core/shell/service.h"

namespace kestrum {

// Keeps the listener's on/off choices and the last channel played in the UserDefaults service,
// which is looked up at each call, so nothing is cached here. Reading and writing an option take
// its key from the same static record, which also holds its default. Without the service, reads
// give the default or no channel, and writes are dropped.
const ListeningOptionInfo& listeningOptionInfo(ListeningOption option) {
    static constexpr ListeningOptionInfo kPlayAtStart{"playAtStart", "play_at_start", false};
    static constexpr ListeningOptionInfo kNotify{"notifyOnNewTitle", "notify_on_new_title", false};
    static constexpr ListeningOptionInfo kKeepAwake{"keepAwakeWhilePlaying",
                                                    "keep_awake_while_playing", true};
    switch (option) {
        case ListeningOption::playAtStart:
            return kPlayAtStart;
        case ListeningOption::notifyOnNewTitle:
            return kNotify;
        case ListeningOption::keepAwakeWhilePlaying:
            return kKeepAwake;
    }
    // Reached only by a value outside the enumeration; each named option has returned above.
    return kPlayAtStart;
}

// A value of another kind than on or off (a hand edit) reads as the default.
bool isListeningOptionOn(ListeningOption option) {
    const auto& info = listeningOptionInfo(option);
    auto defaults = Service<UserDefaults>::get();
    auto stored = defaults ? defaults->value(info.defaultsKey) : std::nullopt;
    const bool* on = stored ? std::get_if<bool>(&*stored) : nullptr;
    return on ? *on : info.onByDefault;
}

void setListeningOption(ListeningOption option, bool on) {
    if (auto defaults = Service<UserDefaults>::get())
        defaults->setValue(listeningOptionInfo(option).defaultsKey, on);
}

std::optional<std::string> lastChannelPlayed() {
    auto defaults = Service<UserDefaults>::get();
    auto stored = defaults ? defaults->value(lastChannelDefaultsKey) : std::nullopt;
    const std::string* id = stored ? std::get_if<std::string>(&*stored) : nullptr;
    // An empty id counts as no channel, like a missing value or one that is not a string.
    if (!id || id->empty()) return std::nullopt;
    return *id;
}

void rememberLastChannel(const std::string& id) {
    auto defaults = Service<UserDefaults>::get();
    // The same channel again writes nothing; with none stored, the empty optional differs from any
    // id.
    if (!defaults || lastChannelPlayed() == id) return;
    defaults->setValue(lastChannelDefaultsKey, id);
}

}  // namespace kestrum
