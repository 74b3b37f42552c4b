// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/analytics/analytics.h"
#include "core/hotkeys/hotkey_manager.h"
#include "core/hotkeys/user_defaults.h"
#include "core/menu/recent_audio_saver.h"
#include "core/menu/recently_played.h"
#include "core/menu/sleep_timer.h"
#include "core/menu/status_bar_icon.h"
#include "core/playback/radio_audio_player.h"
#include "core/playback/time_shift.h"
#include "core/shell/dispatch.h"
#include "core/shell/failure_reason.h"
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
class KestrumManager : public MenuTarget,
                       public std::enable_shared_from_this<KestrumManager<Config>> {
  public:
    using Channel = typename Config::Channel;

    static constexpr long shortcutTagStride = 10000;
    // Longer channel lists are added to the section and Shortcuts submenus only when a
    // panel opens one: panels read every item of the menu they are given, one call each,
    // before they show anything.
    static constexpr std::size_t eagerListLimit = 200;
    // One notch of the mouse wheel over the icon changes the volume by this much.
    static constexpr double volumeStep = 0.05;
    // The user defaults key of the volume (0 to 1).
    static constexpr const char* volumeDefaultsKey = "volume";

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
            if (alive.lock()) notePlaybackIntent();
            if (alive.lock()) noteWindowStartResume();
            if (alive.lock()) rebuildMenu();
            if (alive.lock()) onStateChange();
        };
        // The state change above comes before the new stream starts; rebuild once more
        // when it has, so the check mark appears without a further action.
        audioPlayer->onStreamStarted = [this, alive] {
            if (alive.lock()) paused_ = false;
            if (alive.lock()) rebuildMenu();
        };
        // A stream that fails or reconnects changes the check mark, title and tool tip.
        audioPlayer->onStreamConditionChange = [this, alive] {
            if (alive.lock()) rebuildMenu();
        };
        // Only the items the title shows in change, so hosts redraw just those.
        audioPlayer->onStreamTitleChange = [this, alive] {
            if (alive.lock() && audioPlayer->currentChannel())
                recentlyPlayed_->note(audioPlayer->streamTitle(),
                                      audioPlayer->currentChannel()->name);
            if (alive.lock()) rebuildMenu();
        };
        recentlyPlayed_->onChange = [this, alive] {
            if (alive.lock() && channelsLoaded_) rebuildMenu();
        };
        restoreVolume();
        audioPlayer->onVolumeChange = [this, alive] {
            if (alive.lock()) saveVolume();
        };
        // Settings that cannot be saved are said atop the menu until they can again.
        if (auto defaults = Service<UserDefaults>::get()) {
            defaults->onSaveProblemChange = [this, alive] {
                if (alive.lock() && channelsLoaded_) rebuildMenu();
            };
        }
        statusItem_->onScroll = [this, alive](int delta, bool vertical) {
            if (alive.lock()) scrolled(delta, vertical);
        };
        statusItem_->onSecondaryActivate = [this, alive] {
            if (alive.lock()) secondaryActivated();
        };
        // The delay behind live shows in the tool tip and decides the "Back to Live" item.
        audioPlayer->onTimeShiftChange = [this, alive] {
            if (alive.lock()) rebuildMenu();
        };
        // The sleep timer fades whatever plays and, when it runs out, pauses it.
        sleepTimer_->onFade = [this, alive] {
            if (alive.lock()) audioPlayer->setFadeLevel(sleepTimer_->fadeLevel());
        };
        sleepTimer_->onExpire = [this, alive] {
            if (alive.lock() && audioPlayer->isPlayingOrReconnecting()) audioPlayer->pause();
        };
        sleepTimer_->onDisplayChange = [this, alive] {
            if (alive.lock() && channelsLoaded_) rebuildMenu();
        };
        // Saving from the time-shift window: the current stream of a channel that seeks.
        recentAudioSaver_->currentSource = [this,
                                            alive]() -> std::optional<RecentAudioSaver::Source> {
            if (!alive.lock()) return std::nullopt;
            const auto& current = audioPlayer->currentChannel();
            auto player = audioPlayer->startedPlatformPlayer();
            if (!current || !player || !supportsSeek(*current)) return std::nullopt;
            return RecentAudioSaver::Source{player, current->name};
        };
        recentAudioSaver_->onChange = [this, alive] {
            if (alive.lock() && channelsLoaded_) rebuildMenu();
        };
        hotkeyManager_->onHotkeyPressed = [this, alive](int slot) {
            if (alive.lock()) hotkeyTriggered(slot);
        };
        // The desktop may answer about its shortcuts long after start; the loading and
        // error menus have no shortcuts to update.
        hotkeyManager_->onShortcutsChanged = [this, alive] {
            if (alive.lock() && channelsLoaded_) rebuildMenu();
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
        recentlyPlayed_->load();
    }

    // Builds the whole menu from the current state and installs it.
    void rebuildMenu() {
        updateStatusIcon();
        ChannelIndexScope indexed(*this);
        auto menu = std::make_shared<Menu>();
        using Condition = typename RadioAudioPlayer<Channel>::StreamCondition;
        if (auto problem = settingsSaveProblem()) {
            menu->addItem(std::make_shared<MenuItem>(
                withArgument(localizedString("settings_not_saved"), *problem), "", ""));
            menu->addItem(MenuItem::separatorItem());
        }
        if (auto onAir = nowPlayingText()) {
            // Disabled: it has neither action nor submenu.
            menu->addItem(std::make_shared<MenuItem>(*onAir, "", ""));
            menu->addItem(MenuItem::separatorItem());
        } else if (audioPlayer->currentChannel() &&
                   audioPlayer->streamCondition() == Condition::failed) {
            // The menu is all some desktops show of the item (GNOME has no tooltips).
            menu->addItem(std::make_shared<MenuItem>(failureLine(), "", ""));
            menu->addItem(MenuItem::separatorItem());
        }
        for (const auto& section : config.menuSections(channels)) {
            if (section.title) {
                auto item = std::make_shared<MenuItem>(*section.title, "", "");
                auto submenu = std::make_shared<Menu>();
                if (channels.size() <= eagerListLimit) {
                    for (const auto& channel : section.channels)
                        submenu->addItem(channelMenuItem(channel));
                } else {
                    std::weak_ptr<void> alive = alive_;
                    submenu->setDeferredItems(
                        [this, alive, sectionChannels = section.channels](Menu& menu) {
                            if (!alive.lock()) return;
                            ChannelIndexScope indexed(*this);
                            for (const auto& channel : sectionChannels)
                                menu.addItem(channelMenuItem(channel));
                        });
                }
                item->setSubmenu(std::move(submenu));
                menu->addItem(std::move(item));
                addBackToLiveItem(*menu, section.channels);
            } else {
                for (const auto& channel : section.channels)
                    menu->addItem(channelMenuItem(channel));
                addBackToLiveItem(*menu, section.channels);
                menu->addItem(MenuItem::separatorItem());
            }
        }
        if (menu->numberOfItems() > 0 && menu->itemArray().back()->isSeparatorItem()) {
            menu->removeItemAtIndex(menu->numberOfItems() - 1);
        }
        addCustomMenuItems(*menu);
        menu->addItem(MenuItem::separatorItem());
        menu->addItem(sleepTimer_->menuItem());
        menu->addItem(recentlyPlayed_->menuItem());
        menu->addItem(recentAudioSaver_->menuItem());
        menu->addItem(MenuItem::separatorItem());

        auto login = std::make_shared<MenuItem>(localizedString("launch_at_login"),
                                                "toggleLaunchAtLogin", "");
        login->setTarget(targetSelf());
        login->setCheckable(true);
        login->setState(loginItemStatus() == LoginItemService::statusEnabled ? 1 : 0);
        menu->addItem(std::move(login));

        auto shortcuts = std::make_shared<MenuItem>(localizedString("shortcuts"), "", "");
        auto slots = std::make_shared<Menu>();
        // Bindings stay offered: they are kept for sessions, or keys, that work.
        std::optional<std::string> notice;
        if (!hotkeyManager_->shortcutsAvailable())
            notice = localizedString("shortcuts_unavailable");
        else if (hotkeyManager_->shortcutsUnassigned())
            notice = localizedString("shortcuts_unassigned");
        if (notice) {
            slots->addItem(std::make_shared<MenuItem>(std::move(*notice), "", ""));
            slots->addItem(MenuItem::separatorItem());
        }
        for (int slot = 0; slot < HotkeyManager::slotCount; ++slot)
            slots->addItem(shortcutSlotItem(slot));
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

    // The status-bar image: the flag with the antenna badge, or the badge of the state.
    Image menuBarIcon(const std::string& flag,
                      StatusIconState state = StatusIconState::normal) const {
        return drawStatusBarIcon(flag, state);
    }

    void performAction(std::string_view action, MenuItem& sender) override {
        if (action == "channelSelected:")
            channelSelected(sender);
        else if (action == "assignShortcut:")
            assignShortcut(sender);
        else if (action == "toggleLaunchAtLogin")
            toggleLaunchAtLogin();
        else if (action == "retryLoad")
            retryLoad();
        else if (action == "backToLive")
            audioPlayer->seekToLive();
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
    const std::shared_ptr<SleepTimer>& sleepTimer() const { return sleepTimer_; }

  private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    const std::shared_ptr<RecentlyPlayed> recentlyPlayed_ = std::make_shared<RecentlyPlayed>();
    std::shared_ptr<SleepTimer> sleepTimer_ = SleepTimer::create();
    std::shared_ptr<RecentAudioSaver> recentAudioSaver_ = RecentAudioSaver::create(config.appName);
    bool channelsLoaded_ = false;
    // The user paused the current channel (not: its stream is still connecting).
    bool paused_ = false;
    std::optional<std::string> stateChannelId_;
    std::unordered_map<std::string, std::size_t> channelIndex_;
    // Until when the tool tip says that a resume started at the window's start.
    std::optional<std::chrono::steady_clock::time_point> windowStartNoticeUntil_;
    static constexpr std::chrono::milliseconds kWindowStartNoticeTime{6000};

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
                     self->channelsLoaded_ = true;
                     self->didLoadChannels();
                     self->rebuildMenu();
                     self->describeShortcuts();
                 },
                 [self](std::exception_ptr error) {
                     auto reason = failureReason(error);
                     std::fprintf(stderr, "%s: could not load the channels%s%s\n",
                                  self->config.appName.c_str(), reason.empty() ? "" : ": ",
                                  reason.c_str());
                     self->buildErrorMenu(reason);
                 });
    }

    // The reason, when the failure carries one, stands disabled under "load_failed".
    void buildErrorMenu(const std::string& reason) {
        auto menu = std::make_shared<Menu>();
        menu->addItem(std::make_shared<MenuItem>(localizedString("load_failed"), "", ""));
        if (!reason.empty()) menu->addItem(std::make_shared<MenuItem>(reason, "", ""));
        auto retry = std::make_shared<MenuItem>(localizedString("retry"), "retryLoad", "r");
        retry->setTarget(targetSelf());
        menu->addItem(std::move(retry));
        menu->addItem(MenuItem::separatorItem());
        menu->addItem(std::make_shared<MenuItem>(localizedString("quit"), "terminate:", "q"));
        statusItem_->setMenu(std::move(menu));
    }

    void retryLoad() {
        channelsLoaded_ = false;
        installLoadingMenu();
        loadChannels();
    }

    // Position of the first channel with this identifier. A rebuild looks up every
    // channel, so while it runs the channels are indexed.
    std::optional<std::size_t> positionOf(const std::string& id) const {
        if (!channelIndex_.empty()) {
            auto indexed = channelIndex_.find(id);
            if (indexed == channelIndex_.end()) return std::nullopt;
            return indexed->second;
        }
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (channels[i].id == id) return i;
        }
        return std::nullopt;
    }

    // Lookups by identifier use the index while the scope lives.
    struct ChannelIndexScope {
        explicit ChannelIndexScope(KestrumManager& manager) : manager(manager) {
            for (std::size_t i = 0; i < manager.channels.size(); ++i)
                manager.channelIndex_.try_emplace(manager.channels[i].id, i);
        }
        ~ChannelIndexScope() { manager.channelIndex_.clear(); }
        ChannelIndexScope(const ChannelIndexScope&) = delete;
        ChannelIndexScope& operator=(const ChannelIndexScope&) = delete;
        KestrumManager& manager;
    };

    bool isCurrent(const Channel& channel) const {
        auto current = audioPlayer->currentChannel();
        return current && current->id == channel.id;
    }

    std::shared_ptr<MenuItem> channelMenuItem(const Channel& channel) {
        // Checked from the choice on, while the stream still connects.
        int state = isCurrent(channel) &&
                            (audioPlayer->isPlayingOrReconnecting() || audioPlayer->isConnecting())
                        ? 1
                        : 0;
        auto item = std::make_shared<MenuItem>(channel.name, "channelSelected:", "");
        item->setTarget(targetSelf());
        item->setTag(static_cast<long>(positionOf(channel.id).value_or(0)));
        item->setCheckable(true);
        item->setState(state);
        decorateMenuItem(*item, channel);
        return item;
    }

    std::shared_ptr<MenuItem> shortcutSlotItem(int slot) {
        auto boundId = hotkeyManager_->channelId(slot);
        auto bound = boundId ? positionOf(*boundId) : std::nullopt;
        std::string title = shortcutSlotKeys(slot) + ": " +
                            (bound ? channels[*bound].name : localizedString("shortcut_none"));
        auto item = std::make_shared<MenuItem>(std::move(title), "", "");
        auto entries = std::make_shared<Menu>();

        auto none =
            std::make_shared<MenuItem>(localizedString("shortcut_none"), "assignShortcut:", "");
        none->setTarget(targetSelf());
        none->setTag(slot * shortcutTagStride);
        none->setCheckable(true);
        none->setState(boundId ? 0 : 1);
        entries->addItem(std::move(none));
        entries->addItem(MenuItem::separatorItem());
        if (channels.size() <= eagerListLimit) {
            addShortcutEntries(*entries, slot);
        } else {
            // Five copies of a long list would be most of every rebuild, for submenus
            // that are rarely opened: their channels are listed when one is.
            std::weak_ptr<void> alive = alive_;
            entries->setDeferredItems([this, alive, slot](Menu& menu) {
                if (alive.lock()) addShortcutEntries(menu, slot);
            });
        }
        item->setSubmenu(std::move(entries));
        return item;
    }

    // Names only keys known to press the slot: a desktop may bind none, or others than
    // asked for, and a title claiming Ctrl+Alt+1 would then send the user to dead keys.
    std::string shortcutSlotKeys(int slot) {
        auto assignment = hotkeyManager_->slotAssignment(slot);
        auto trigger = hotkeyManager_->slotTrigger(slot);
        if (trigger &&
            (assignment == HotkeyAssignment::requested || assignment == HotkeyAssignment::reported))
            return *trigger;
        // Linux desktops spell combinations out, modifiers first.
        if (assignment == HotkeyAssignment::requested)
            return "Ctrl+Alt+" + std::to_string(slot + 1);
        return withArgument(localizedString("shortcut_slot"), std::to_string(slot + 1));
    }

    void addShortcutEntries(Menu& entries, int slot) {
        auto boundId = hotkeyManager_->channelId(slot);
        for (std::size_t k = 0; k < channels.size(); ++k) {
            auto entry = std::make_shared<MenuItem>(channels[k].name, "assignShortcut:", "");
            entry->setTarget(targetSelf());
            entry->setTag(slot * shortcutTagStride + static_cast<long>(k) + 1);
            entry->setCheckable(true);
            entry->setState(boundId && *boundId == channels[k].id ? 1 : 0);
            entries.addItem(std::move(entry));
        }
    }

    // A state change that keeps the channel and stops it is a pause; a new channel is
    // never paused, even before its stream has started.
    void notePlaybackIntent() {
        const auto& current = audioPlayer->currentChannel();
        std::optional<std::string> id = current ? std::optional(current->id) : std::nullopt;
        paused_ = current && id == stateChannelId_ && audioPlayer->isPaused();
        stateChannelId_ = std::move(id);
    }

    void updateStatusIcon() {
        auto* button = statusItem_->button();
        if (!button) return;
        auto current = audioPlayer->currentChannel();
        using Condition = typename RadioAudioPlayer<Channel>::StreamCondition;
        Condition condition = current ? audioPlayer->streamCondition() : Condition::normal;
        bool paused = current && paused_ && condition == Condition::normal;
        StatusIconState iconState = condition == Condition::failed ? StatusIconState::failed
                                    : paused                       ? StatusIconState::paused
                                                                   : StatusIconState::normal;
        button->setImage(menuBarIcon(config.flagEmoji, iconState));
        // Hosts without labels show the title (the channel) and this text as the tooltip.
        std::string phase;
        if (condition == Condition::failed) {
            phase = failureLine();
        } else if (condition == Condition::reconnecting) {
            phase = localizedString("stream_reconnecting");
        } else if (paused) {
            phase = localizedString("paused");
        } else if (current && audioPlayer->isConnecting()) {
            phase = localizedString("connecting");
        }
        std::string toolTip = phase;
        appendToolTipPart(toolTip, timeShiftToolTip());
        appendToolTipPart(toolTip, sleepTimer_->toolTipText());
        appendToolTipLine(toolTip, nowPlayingToolTip());
        button->setToolTip(std::move(toolTip));
        // Some hosts show only the tooltip's heading (LXQt): the state goes there too.
        button->setToolTipTitle(current && !phase.empty() ? current->name + " \u2014 " + phase
                                                          : std::string());
        if (!current) {
            button->setTitle("");
            return;
        }
        auto extra = statusBarExtraText();
        std::string title = " " + current->name;
        if (condition == Condition::failed) {
            title +=
                " \u2014 " + localizedString(failureLabelKey(audioPlayer->streamProblemKind()));
        } else if (extra && !extra->empty()) {
            title += " \u2014 " + *extra;
        }
        button->setTitle(std::move(title));
        button->setFont(Font::systemFont(Font::smallSystemFontSize));
    }

    // "Cannot play: <why>", while the current stream has failed.
    std::string failureLine() const {
        return localizedString("stream_failed_tooltip") + ": " + audioPlayer->streamProblem();
    }

    // What the current stream says is on air, while it says something and plays or
    // stands paused.
    std::optional<std::string> nowPlayingText() const {
        if (!audioPlayer->currentChannel() || audioPlayer->streamTitle().empty())
            return std::nullopt;
        using Condition = typename RadioAudioPlayer<Channel>::StreamCondition;
        if (audioPlayer->streamCondition() == Condition::failed) return std::nullopt;
        return audioPlayer->streamTitle();
    }

    // "Channel — title" while the stream names what is on air; empty otherwise.
    std::string nowPlayingToolTip() const {
        auto onAir = nowPlayingText();
        return onAir ? audioPlayer->currentChannel()->name + " \u2014 " + *onAir : std::string();
    }

    static void appendToolTipLine(std::string& toolTip, const std::string& line) {
        if (line.empty()) return;
        if (!toolTip.empty()) toolTip += '\n';
        toolTip += line;
    }

    void restoreVolume() {
        auto defaults = Service<UserDefaults>::get();
        auto stored = defaults ? defaults->value(volumeDefaultsKey) : std::nullopt;
        if (!stored) return;
        if (const double* number = std::get_if<double>(&*stored)) {
            audioPlayer->setVolume(*number);
        } else if (const std::int64_t* whole = std::get_if<std::int64_t>(&*stored)) {
            audioPlayer->setVolume(static_cast<double>(*whole));
        }
    }

    static std::optional<std::string> settingsSaveProblem() {
        auto defaults = Service<UserDefaults>::get();
        return defaults ? defaults->saveProblem() : std::nullopt;
    }

    void saveVolume() {
        if (auto defaults = Service<UserDefaults>::get())
            defaults->setValue(volumeDefaultsKey, audioPlayer->volume());
    }

    // Hosts send one wheel notch as 120 (Qt's units) or as 1; each notch is one step, and
    // the volume stays on the steps' grid so that up and down retrace each other.
    void scrolled(int delta, bool vertical) {
        if (!vertical || delta == 0) return;
        int notches = std::abs(delta) >= 120 ? delta / 120 : (delta > 0 ? 1 : -1);
        const double stepsPerUnit = std::round(1 / volumeStep);
        double target = audioPlayer->volume() + notches * volumeStep;
        // Counted in whole steps, so the desktop is told 0.95, not 0.9500000000000001.
        audioPlayer->setVolume(std::round(target * stepsPerUnit) / stepsPerUnit);
    }

    // The middle click toggles the current channel as choosing it again does; before any
    // channel was chosen there is nothing to toggle.
    void secondaryActivated() {
        const auto& current = audioPlayer->currentChannel();
        if (!current) return;
        playOrToggle(Channel(*current));
    }

    // "2:15 behind live", after a resume that lost the paused moment the notice of it.
    std::optional<std::string> timeShiftToolTip() const {
        std::string text;
        if (windowStartNoticeUntil_ && audioPlayer->resumedAtWindowStart() &&
            Service<Dispatcher>::get() &&
            Service<Dispatcher>::get()->now() < *windowStartNoticeUntil_) {
            text = localizedString("resumed_at_window_start");
        }
        if (auto delay = audioPlayer->noticeableDelay())
            appendToolTipPart(text,
                              withArgument(localizedString("behind_live"), formatDelay(*delay)));
        if (text.empty()) return std::nullopt;
        return text;
    }

    static void appendToolTipPart(std::string& toolTip, const std::optional<std::string>& part) {
        if (!part || part->empty()) return;
        if (!toolTip.empty()) toolTip += " \u00b7 ";
        toolTip += *part;
    }

    // A resume that had to start at the window's start says so for a few seconds.
    void noteWindowStartResume() {
        if (!audioPlayer->resumedAtWindowStart()) {
            windowStartNoticeUntil_.reset();
            return;
        }
        auto dispatcher = Service<Dispatcher>::get();
        if (!dispatcher || windowStartNoticeUntil_) return;
        windowStartNoticeUntil_ = dispatcher->now() + kWindowStartNoticeTime;
        std::weak_ptr<void> alive = alive_;
        dispatcher->runOnMainAfter(kWindowStartNoticeTime, [this, alive] {
            if (alive.lock()) rebuildMenu();
        });
    }

    // Under the section of the channel that plays behind live: the way back to live.
    void addBackToLiveItem(Menu& menu, const std::vector<Channel>& sectionChannels) {
        if (!audioPlayer->noticeableDelay()) return;
        bool playsHere = false;
        for (const auto& channel : sectionChannels) playsHere = playsHere || isCurrent(channel);
        if (!playsHere) return;
        auto item = std::make_shared<MenuItem>(localizedString("back_to_live"), "backToLive", "");
        item->setTarget(targetSelf());
        menu.addItem(std::move(item));
    }

    // Plays the channel, or pauses or resumes it when it is already the current one.
    void playOrToggle(const Channel& channel) {
        if (isCurrent(channel)) {
            // A failed stream resumes by starting afresh; a reconnecting or connecting one
            // stops: a checked channel always pauses.
            if (audioPlayer->isPlayingOrReconnecting() || audioPlayer->isConnecting())
                audioPlayer->pause();
            else
                audioPlayer->resume();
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
            hotkeyManager_->setChannel(channels[static_cast<std::size_t>(rest - 1)].id,
                                       static_cast<int>(slot));
        }
        rebuildMenu();
        describeShortcuts();
    }

    // Names each slot's channel to desktops that list the shortcuts to the user.
    void describeShortcuts() {
        for (int slot = 0; slot < HotkeyManager::slotCount; ++slot) {
            auto boundId = hotkeyManager_->channelId(slot);
            auto bound = boundId ? positionOf(*boundId) : std::nullopt;
            std::string description =
                bound ? withArgument(localizedString("shortcut_plays"), channels[*bound].name)
                      : withArgument(localizedString("shortcut_unbound"), std::to_string(slot + 1));
            hotkeyManager_->describeSlot(slot, description);
        }
    }

    // The text with its "%s" replaced by the argument; a text without one (a missing
    // catalog shows the bare key) gets the argument after it.
    static std::string withArgument(std::string text, const std::string& argument) {
        auto at = text.find("%s");
        if (at == std::string::npos) return text + " " + argument;
        return text.replace(at, 2, argument);
    }

    static int loginItemStatus() {
        auto service = Service<LoginItemService>::get();
        return service ? service->status() : 0;
    }

    void toggleLaunchAtLogin() {
        if (auto service = Service<LoginItemService>::get()) {
            // A failed change is dropped: the rebuilt menu shows the unchanged status.
            if (service->status() == LoginItemService::statusEnabled)
                service->unregisterItem();
            else
                service->registerItem();
        }
        rebuildMenu();
    }
};

}  // namespace kestrum
