#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analytics/analytics.h"
#include "core/hotkeys/hotkey_manager.h"
#include "core/menu/status_bar_icon.h"
#include "core/playback/radio_audio_player.h"
#include "core/shell/dispatch.h"
#include "core/shell/localized.h"
#include "core/shell/login_item.h"
#include "core/shell/menu.h"
#include "core/shell/radio_config.h"
#include "core/shell/status_item.h"
#include "core/shell/updater.h"

namespace kestrum {

// The menu-bar controller: owns the status item's image, title and menu, the player,
// the hotkeys and the loaded channel list, and turns menu choices and hotkey presses
// into playback. An application may derive from it to change the five hooks.
template <RadioAppConfig Config>
class KestrumManager : public MenuTarget, public std::enable_shared_from_this<KestrumManager<Config>> {
public:
    using Channel = typename Config::Channel;

    static constexpr long shortcutTagStride = 10000;

    KestrumManager(std::shared_ptr<StatusItem> statusItem, Config config)
        : hotkeyManager_(HotkeyManager::create()),
          statusItem_(std::move(statusItem)),
          config(std::move(config)),
          audioPlayer(RadioAudioPlayer<Channel>::create(
              this->config.broadcasterName,
              [resolverConfig = this->config](const Channel& channel) {
                  return resolveStreamURL(resolverConfig, channel);
              })) {
        // Callbacks held by the player and the hotkey manager must not keep the manager
        // alive, nor reach it once it is gone: they hold only this token weakly.
        std::weak_ptr<void> alive = alive_;
        audioPlayer->onStateChange = [this, alive] {
            if (alive.lock()) rebuildMenu();
            if (alive.lock()) onStateChange();
        };
        // The state change above comes before the new stream starts; rebuild once more
        // when it has, so the check mark appears without a further action.
        audioPlayer->onStreamStarted = [this, alive] {
            if (alive.lock()) rebuildMenu();
        };
        // A stream that fails or reconnects changes the check mark, title and tool tip.
        audioPlayer->onStreamConditionChange = [this, alive] {
            if (alive.lock()) rebuildMenu();
        };
        hotkeyManager_->onHotkeyPressed = [this, alive](int slot) {
            if (alive.lock()) hotkeyTriggered(slot);
        };
    }

    ~KestrumManager() override = default;
    KestrumManager(const KestrumManager&) = delete;
    KestrumManager& operator=(const KestrumManager&) = delete;

    // Shows the icon and the loading menu, then loads the channels in the background.
    void start() {
        if (auto* button = statusItem_->button()) {
            button->setImage(menuBarIcon(config.flagEmoji));
            button->setTitle("");
        }
        installLoadingMenu();
        loadChannels();
    }

    // Builds the whole menu from the current state and installs it.
    void rebuildMenu() {
        updateStatusIcon();
        auto menu = std::make_shared<Menu>();
        for (const auto& section : config.menuSections(channels)) {
            if (section.title) {
                auto item = std::make_shared<MenuItem>(*section.title, "", "");
                auto submenu = std::make_shared<Menu>();
                for (const auto& channel : section.channels) submenu->addItem(channelMenuItem(channel));
                item->setSubmenu(std::move(submenu));
                menu->addItem(std::move(item));
            } else {
                for (const auto& channel : section.channels) menu->addItem(channelMenuItem(channel));
                menu->addItem(MenuItem::separatorItem());
            }
        }
        if (menu->numberOfItems() > 0 && menu->itemArray().back()->isSeparatorItem()) {
            menu->removeItemAtIndex(menu->numberOfItems() - 1);
        }
        addCustomMenuItems(*menu);
        menu->addItem(MenuItem::separatorItem());

        auto login = std::make_shared<MenuItem>(localizedString("launch_at_login"), "toggleLaunchAtLogin", "");
        login->setTarget(targetSelf());
        login->setState(loginItemStatus() == LoginItemService::statusEnabled ? 1 : 0);
        menu->addItem(std::move(login));

        auto shortcuts = std::make_shared<MenuItem>(localizedString("shortcuts"), "", "");
        auto slots = std::make_shared<Menu>();
        for (int slot = 0; slot < HotkeyManager::slotCount; ++slot) slots->addItem(shortcutSlotItem(slot));
        shortcuts->setSubmenu(std::move(slots));
        menu->addItem(std::move(shortcuts));

        if (updaterController) {
            auto update = std::make_shared<MenuItem>(localizedString("check_for_updates"),
                                                     UpdaterController::checkForUpdatesAction, "");
            update->setTarget(std::weak_ptr<MenuTarget>(updaterController));
            menu->addItem(std::move(update));
        }
        menu->addItem(MenuItem::separatorItem());
        menu->addItem(std::make_shared<MenuItem>(localizedString("quit"), "terminate:", "q"));
        statusItem_->setMenu(std::move(menu));
    }

    // The status-bar image: the flag with the antenna symbol beside it.
    Image menuBarIcon(const std::string& flag) const { return drawStatusBarIcon(flag); }

    void performAction(std::string_view action, MenuItem& sender) override {
        if (action == "channelSelected:") channelSelected(sender);
        else if (action == "assignShortcut:") assignShortcut(sender);
        else if (action == "toggleLaunchAtLogin") toggleLaunchAtLogin();
        else if (action == "retryLoad") retryLoad();
    }

    // Hooks an application may override; the framework's versions do nothing.
    virtual void onStateChange() {}
    virtual void didLoadChannels() {}
    virtual void addCustomMenuItems(Menu& /*menu*/) {}
    virtual void decorateMenuItem(MenuItem& /*item*/, const Channel& /*channel*/) {}
    virtual std::optional<std::string> statusBarExtraText() { return std::nullopt; }

private:
    // Declared first: it is created before the player and the callbacks that use it.
    std::shared_ptr<HotkeyManager> hotkeyManager_;
    std::shared_ptr<StatusItem> statusItem_;

public:
    const Config config;
    const std::shared_ptr<RadioAudioPlayer<Channel>> audioPlayer;
    std::vector<Channel> channels;
    std::shared_ptr<UpdaterController> updaterController;

private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    // Menu items refer to the manager weakly, through the same token as the callbacks.
    std::weak_ptr<MenuTarget> targetSelf() { return std::shared_ptr<MenuTarget>(alive_, this); }

    void installLoadingMenu() {
        auto menu = std::make_shared<Menu>();
        menu->addItem(std::make_shared<MenuItem>(localizedString("loading_channels"), "", ""));
        statusItem_->setMenu(std::move(menu));
    }

    void loadChannels() {
        auto self = this->shared_from_this();
        runAsync([self] { return self->config.loadChannels(); },
                 [self](std::vector<Channel> loaded) {
                     self->channels = std::move(loaded);
                     self->didLoadChannels();
                     self->rebuildMenu();
                 },
                 [self](std::exception_ptr) { self->buildErrorMenu(); });
    }

    void buildErrorMenu() {
        auto menu = std::make_shared<Menu>();
        menu->addItem(std::make_shared<MenuItem>(localizedString("load_failed"), "", ""));
        auto retry = std::make_shared<MenuItem>(localizedString("retry"), "retryLoad", "r");
        retry->setTarget(targetSelf());
        menu->addItem(std::move(retry));
        menu->addItem(MenuItem::separatorItem());
        menu->addItem(std::make_shared<MenuItem>(localizedString("quit"), "terminate:", "q"));
        statusItem_->setMenu(std::move(menu));
    }

    void retryLoad() {
        installLoadingMenu();
        loadChannels();
    }

    // Position of the first channel with this identifier.
    std::optional<std::size_t> positionOf(const std::string& id) const {
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (channels[i].id == id) return i;
        }
        return std::nullopt;
    }

    bool isCurrent(const Channel& channel) const {
        auto current = audioPlayer->currentChannel();
        return current && current->id == channel.id;
    }

    std::shared_ptr<MenuItem> channelMenuItem(const Channel& channel) {
        int state = isCurrent(channel) && audioPlayer->isPlayingOrReconnecting() ? 1 : 0;
        auto item = std::make_shared<MenuItem>(channel.name, "channelSelected:", "");
        item->setTarget(targetSelf());
        item->setTag(static_cast<long>(positionOf(channel.id).value_or(0)));
        item->setState(state);
        decorateMenuItem(*item, channel);
        return item;
    }

    std::shared_ptr<MenuItem> shortcutSlotItem(int slot) {
        auto boundId = hotkeyManager_->channelId(slot);
        auto bound = boundId ? positionOf(*boundId) : std::nullopt;
        std::string title = "\u2303\u2325" + std::to_string(slot + 1) + ": " +
                            (bound ? channels[*bound].name : localizedString("shortcut_none"));
        auto item = std::make_shared<MenuItem>(std::move(title), "", "");
        auto entries = std::make_shared<Menu>();

        auto none = std::make_shared<MenuItem>(localizedString("shortcut_none"), "assignShortcut:", "");
        none->setTarget(targetSelf());
        none->setTag(slot * shortcutTagStride);
        none->setState(boundId ? 0 : 1);
        entries->addItem(std::move(none));
        entries->addItem(MenuItem::separatorItem());
        for (std::size_t k = 0; k < channels.size(); ++k) {
            auto entry = std::make_shared<MenuItem>(channels[k].name, "assignShortcut:", "");
            entry->setTarget(targetSelf());
            entry->setTag(slot * shortcutTagStride + static_cast<long>(k) + 1);
            entry->setState(boundId && *boundId == channels[k].id ? 1 : 0);
            entries->addItem(std::move(entry));
        }
        item->setSubmenu(std::move(entries));
        return item;
    }

    void updateStatusIcon() {
        auto* button = statusItem_->button();
        if (!button) return;
        button->setImage(menuBarIcon(config.flagEmoji));
        auto current = audioPlayer->currentChannel();
        if (!current) {
            button->setTitle("");
            return;
        }
        auto extra = statusBarExtraText();
        std::string title = " " + current->name;
        using Condition = typename RadioAudioPlayer<Channel>::StreamCondition;
        switch (audioPlayer->streamCondition()) {
            case Condition::normal:
                if (extra && !extra->empty()) title += " \u2014 " + *extra;
                button->setToolTip("");
                break;
            case Condition::reconnecting:
                button->setToolTip(localizedString("stream_reconnecting"));
                break;
            case Condition::failed:
                title += " \u2014 " + localizedString("stream_failed");
                button->setToolTip(localizedString("stream_failed_tooltip") + ": " +
                                  audioPlayer->streamProblem());
                break;
        }
        button->setTitle(std::move(title));
        button->setFont(Font::systemFont(Font::smallSystemFontSize));
    }

    // Plays the channel, or pauses or resumes it when it is already the current one.
    void playOrToggle(const Channel& channel) {
        if (isCurrent(channel)) {
            // A failed stream resumes by starting afresh; a reconnecting one stops.
            if (audioPlayer->isPlayingOrReconnecting()) audioPlayer->pause();
            else audioPlayer->resume();
            return;
        }
        audioPlayer->play(channel);
        Analytics::shared().channelPlayed(channel.name, config.appName);
    }

    void channelSelected(const MenuItem& item) {
        long position = item.tag();
        if (position < 0 || static_cast<std::size_t>(position) >= channels.size()) return;
        playOrToggle(Channel(channels[static_cast<std::size_t>(position)]));
    }

    void hotkeyTriggered(int slot) {
        auto id = hotkeyManager_->channelId(slot);
        if (!id) return;
        auto position = positionOf(*id);
        if (!position) return;
        playOrToggle(Channel(channels[*position]));
    }

    void assignShortcut(const MenuItem& item) {
        long slot = item.tag() / shortcutTagStride;
        long rest = item.tag() - slot * shortcutTagStride;
        if (rest == 0) {
            hotkeyManager_->setChannel(std::nullopt, static_cast<int>(slot));
        } else if (rest >= 1 && static_cast<std::size_t>(rest) <= channels.size()) {
            hotkeyManager_->setChannel(channels[static_cast<std::size_t>(rest - 1)].id, static_cast<int>(slot));
        }
        rebuildMenu();
    }

    static int loginItemStatus() {
        auto service = Service<LoginItemService>::get();
        return service ? service->status() : 0;
    }

    void toggleLaunchAtLogin() {
        if (auto service = Service<LoginItemService>::get()) {
            // A failed change is dropped: the rebuilt menu shows the unchanged status.
            if (service->status() == LoginItemService::statusEnabled) service->unregisterItem();
            else service->registerItem();
        }
        rebuildMenu();
    }
};

}  // namespace kestrum
