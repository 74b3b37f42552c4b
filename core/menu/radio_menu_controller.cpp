// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/radio_menu_controller.h"

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/analytics/analytics.h"
#include "core/hotkeys/hotkey_manager.h"
#include "core/hotkeys/user_defaults.h"
#include "core/menu/failure_reason_text.h"
#include "core/playback/time_shift.h"
#include "core/shell/dispatch.h"
#include "core/shell/failure_reason.h"
#include "core/shell/localized.h"
#include "core/shell/logger.h"
#include "core/shell/login_item.h"

namespace kestrum {

namespace {

// The text with its "%s" replaced by the argument; a text without one (a missing catalog
// shows the bare key) gets the argument after it.
std::string withArgument(std::string text, const std::string& argument) {
    auto at = text.find("%s");
    if (at == std::string::npos) return text + " " + argument;
    return text.replace(at, 2, argument);
}

std::shared_ptr<MenuItem> named(std::shared_ptr<MenuItem> item, std::string identifier) {
    item->setIdentifier(std::move(identifier));
    return item;
}

void appendToolTipLine(std::string& toolTip, const std::string& line) {
    if (line.empty()) return;
    if (!toolTip.empty()) toolTip += '\n';
    toolTip += line;
}

void appendToolTipPart(std::string& toolTip, const std::optional<std::string>& part) {
    if (!part || part->empty()) return;
    if (!toolTip.empty()) toolTip += " \u00b7 ";
    toolTip += *part;
}

std::optional<std::string> settingsSaveProblem() {
    auto defaults = Service<UserDefaults>::get();
    return defaults ? defaults->saveProblem() : std::nullopt;
}

int loginItemStatus() {
    auto service = Service<LoginItemService>::get();
    return service ? service->status() : 0;
}

StatusIconState iconState(PlaybackPhase phase) {
    switch (phase) {
        case PlaybackPhase::failed:
            return StatusIconState::failed;
        case PlaybackPhase::paused:
            return StatusIconState::paused;
        case PlaybackPhase::reconnecting:
            return StatusIconState::reconnecting;
        default:
            return StatusIconState::normal;
    }
}

}  // namespace

// Lookups by identifier use the index while the scope lives: a rebuild looks up every
// channel.
struct RadioMenuController::ChannelIndexScope {
    explicit ChannelIndexScope(RadioMenuController& controller) : controller(controller) {
        for (std::size_t i = 0; i < controller.channels_.size(); ++i)
            controller.channelIndex_.try_emplace(controller.channels_[i].id, i);
    }
    ~ChannelIndexScope() { controller.channelIndex_.clear(); }
    ChannelIndexScope(const ChannelIndexScope&) = delete;
    ChannelIndexScope& operator=(const ChannelIndexScope&) = delete;
    RadioMenuController& controller;
};

RadioMenuController::RadioMenuController(std::shared_ptr<StatusItem> statusItem,
                                         std::string appName, std::string flagEmoji,
                                         std::shared_ptr<RadioPlayback> playback)
    : hotkeyManager_(HotkeyManager::create()),
      statusItem_(std::move(statusItem)),
      appName_(std::move(appName)),
      flagEmoji_(std::move(flagEmoji)),
      playback_(std::move(playback)),
      recentAudioSaver_(RecentAudioSaver::create(appName_)) {
    // Callbacks held by the player and the other parts must not keep the controller
    // alive, nor reach it once it is gone: they hold only this token weakly.
    std::weak_ptr<void> alive = alive_;
    restoreVolume();
    shown_ = playback_->snapshot();
    playback_->onChange = [this, alive](const PlaybackSnapshot& now) {
        if (alive.lock()) playbackChanged(now);
    };
    recentlyPlayed_->onChange = [this, alive] {
        if (alive.lock() && channelsLoaded_) rebuildMenu();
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
        if (alive.lock()) perform(ToggleCurrentChannel{});
    };
    // The sleep timer fades whatever plays and, when it runs out, pauses it.
    sleepTimer_->onFade = [this, alive] {
        if (alive.lock()) playback_->setFadeLevel(sleepTimer_->fadeLevel());
    };
    sleepTimer_->onExpire = [this, alive] {
        if (alive.lock() && playback_->isPlayingOrReconnecting()) playback_->pause();
    };
    sleepTimer_->onDisplayChange = [this, alive] {
        if (alive.lock() && channelsLoaded_) rebuildMenu();
    };
    // Saving from the time-shift window: the current stream of a channel that seeks.
    recentAudioSaver_->currentSource = [this, alive]() -> std::optional<RecentAudioSaver::Source> {
        if (!alive.lock()) return std::nullopt;
        const auto& current = playback_->currentChannelView();
        auto player = playback_->startedPlatformPlayer();
        if (!current || !player || !current->canSeek) return std::nullopt;
        return RecentAudioSaver::Source{player, current->name};
    };
    recentAudioSaver_->onChange = [this, alive] {
        if (alive.lock() && channelsLoaded_) rebuildMenu();
    };
    hotkeyManager_->onHotkeyPressed = [this, alive](int slot) {
        if (alive.lock()) perform(PressShortcut{slot});
    };
    // The desktop may answer about its shortcuts long after start; the loading and error
    // menus have no shortcuts to update.
    hotkeyManager_->onShortcutsChanged = [this, alive] {
        if (alive.lock() && channelsLoaded_) rebuildMenu();
    };
}

RadioMenuController::~RadioMenuController() = default;

// Menu items refer to the controller weakly, through the same token as the callbacks.
std::shared_ptr<MenuItem> RadioMenuController::commandItem(std::string title, std::string action,
                                                           ListenerCommand command,
                                                           std::string key) {
    auto item = std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(key));
    std::weak_ptr<void> alive = alive_;
    item->setCommand([this, alive, command = std::move(command)] {
        if (alive.lock()) perform(command);
    });
    return item;
}

// The one table of what the listener can ask for.
struct RadioMenuController::Performer {
    RadioMenuController& controller;
    void operator()(const ChooseChannel& c) const { controller.chooseChannel(c.channelId); }
    void operator()(const ToggleCurrentChannel&) const {
        // Before any channel was chosen there is nothing to toggle.
        if (controller.playback_->currentChannelView()) controller.toggleCurrent();
    }
    void operator()(const PressShortcut& c) const { controller.pressShortcut(c.slot); }
    void operator()(const BindShortcut& c) const { controller.bindShortcut(c.slot, c.channelId); }
    void operator()(const TurnVolume& c) const { controller.turnVolume(c.steps); }
    void operator()(const GoBackToLive&) const { controller.playback_->seekToLive(); }
    void operator()(const RetryLoadingChannels&) const { controller.retryLoad(); }
    void operator()(const ToggleLaunchAtLogin&) const { controller.toggleLaunchAtLogin(); }
    void operator()(const ToggleOption& c) const {
        setListeningOption(c.option, !isListeningOptionOn(c.option));
        controller.keepAwake_.setOn(isListeningOptionOn(ListeningOption::keepAwakeWhilePlaying));
        controller.rebuildMenu();
    }
};

void RadioMenuController::perform(const ListenerCommand& command) {
    std::visit(Performer{*this}, command);
}

void RadioMenuController::start() {
    if (auto* button = statusItem_->button()) {
        button->setImage(menuBarIcon(flagEmoji_));
        button->setTitle("");
    }
    installLoadingMenu();
    loadChannelList();
    watchChannelList();
    recentlyPlayed_->load();
}

// Every surface is redrawn from the new state in this turn; the volume alone is only
// kept, since no surface of the menu shows it.
void RadioMenuController::playbackChanged(const PlaybackSnapshot& now) {
    PlaybackSnapshot before = std::exchange(shown_, now);
    if (now.volume != before.volume) saveVolume();
    if (now.streamTitle != before.streamTitle && !now.streamTitle.empty() &&
        now.channelId == before.channelId)
        recentlyPlayed_->note(now.streamTitle, now.channelName);
    newTitleNotifier_.update(now, isListeningOptionOn(ListeningOption::notifyOnNewTitle));
    keepAwake_.update(now, isListeningOptionOn(ListeningOption::keepAwakeWhilePlaying));
    PlaybackSnapshot sameVolume = now;
    sameVolume.volume = before.volume;
    if (sameVolume == before) return;
    noteWindowStartResume();
    // One change is one update: the menu is rebuilt only when it shows something else
    // (not when a channel's audio begins, which changes the status item alone).
    if (channelsLoaded_ && menuShows(now) == menuShown_)
        updateStatusIcon();
    else
        rebuildMenu();
    if (now.phase != before.phase || now.channelId != before.channelId) onStateChange();
}

Image RadioMenuController::menuBarIcon(const std::string& flag, StatusIconState state) const {
    return drawStatusBarIcon(flag, state);
}

RadioMenuController::MenuShows RadioMenuController::menuShows(const PlaybackSnapshot& state) {
    MenuShows shows;
    shows.channelId = state.channelId;
    shows.chosen = isChosenToPlay(state.phase);
    shows.failed = state.phase == PlaybackPhase::failed;
    shows.reconnecting = state.phase == PlaybackPhase::reconnecting;
    if (shows.failed) shows.failureReason = state.failureReason;
    if (!shows.failed) shows.streamTitle = state.streamTitle;
    shows.behindLive = state.behindLive.has_value();
    shows.canSave = recentAudioSaver_->possible();
    return shows;
}

void RadioMenuController::rebuildMenu() {
    menuShown_ = menuShows(shown_);
    updateStatusIcon();
    ChannelIndexScope indexed(*this);
    auto menu = std::make_shared<Menu>();
    // Every item outside the channel lists is named for its place (named() below), so a
    // desktop that keeps items by id moves none of them when a line comes or goes.
    if (auto problem = settingsSaveProblem()) {
        menu->addItem(
            named(std::make_shared<MenuItem>(
                      withArgument(localizedString("settings_not_saved"), *problem), "", ""),
                  "settings-problem"));
        menu->addItem(named(MenuItem::separatorItem(), "settings-problem.end"));
    }
    // Greyed lines (neither action nor submenu): what is on air, and a stream in trouble,
    // which the menu is all some desktops show of (GNOME has no tooltips).
    std::vector<std::pair<std::string, const char*>> topLines;
    if (auto onAir = nowPlayingText()) topLines.emplace_back(*onAir, "on-air");
    if (shown_.channelId && shown_.phase == PlaybackPhase::failed) {
        topLines.emplace_back(failureLine(), "stream-trouble");
    } else if (shown_.channelId && shown_.phase == PlaybackPhase::reconnecting) {
        topLines.emplace_back(localizedString("stream_reconnecting"), "stream-trouble");
    }
    for (auto& [line, identifier] : topLines)
        menu->addItem(named(std::make_shared<MenuItem>(std::move(line), "", ""), identifier));
    if (!topLines.empty()) menu->addItem(named(MenuItem::separatorItem(), "status-lines.end"));
    int sectionNumber = 0;
    for (auto& section : channelSections()) {
        const std::string sectionName = "section:" + std::to_string(sectionNumber++);
        if (section.title) {
            // A section holding the channel that plays says so, so the listener finds it
            // without opening every submenu. In the title: a check on an item with a
            // submenu is drawn by some desktops only (GNOME's shows none).
            bool holdsPlaying =
                std::any_of(section.channels.begin(), section.channels.end(),
                            [this](const ChannelView& channel) { return isCurrent(channel); }) &&
                isChosenToPlay(shown_.phase);
            auto item = named(
                std::make_shared<MenuItem>(
                    holdsPlaying ? *section.title + playingSectionMarker : *section.title, "", ""),
                sectionName);
            auto submenu = std::make_shared<Menu>();
            if (channels_.size() <= eagerSectionsLimit) {
                addChannelItems(*submenu, section.channels);
            } else {
                std::weak_ptr<void> alive = alive_;
                submenu->setDeferredItems(
                    [this, alive, sectionChannels = section.channels](Menu& menu) {
                        if (!alive.lock()) return;
                        ChannelIndexScope indexed(*this);
                        addChannelItems(menu, sectionChannels);
                    });
            }
            item->setSubmenu(std::move(submenu));
            menu->addItem(std::move(item));
            addBackToLiveItem(*menu, section.channels);
        } else {
            addChannelItems(*menu, section.channels);
            addBackToLiveItem(*menu, section.channels);
            menu->addItem(named(MenuItem::separatorItem(), sectionName + ".end"));
        }
    }
    if (menu->numberOfItems() > 0 && menu->itemArray().back()->isSeparatorItem()) {
        menu->removeItemAtIndex(menu->numberOfItems() - 1);
    }
    addCustomMenuItems(*menu);
    menu->addItem(named(MenuItem::separatorItem(), "channels.end"));
    menu->addItem(named(sleepTimer_->menuItem(), "sleep-timer"));
    menu->addItem(named(recentlyPlayed_->menuItem(), "recently-played"));
    // Whether saving is possible reads the stream's window, once per menu: menuShows did.
    menu->addItem(named(recentAudioSaver_->menuItem(menuShown_.canSave), "save-recent"));
    menu->addItem(named(MenuItem::separatorItem(), "listening.end"));

    auto login = commandItem(localizedString("launch_at_login"), "toggleLaunchAtLogin",
                             ToggleLaunchAtLogin{});
    login->setCheckable(true);
    login->setState(loginItemStatus() == LoginItemService::statusEnabled ? 1 : 0);
    menu->addItem(named(std::move(login), "launch-at-login"));

    auto shortcuts =
        named(std::make_shared<MenuItem>(localizedString("shortcuts"), "", ""), "shortcuts");
    auto slots = std::make_shared<Menu>();
    // Bindings stay offered: they are kept for sessions, or keys, that work.
    std::optional<std::string> notice;
    if (!hotkeyManager_->shortcutsAvailable())
        notice = localizedString("shortcuts_unavailable");
    else if (hotkeyManager_->shortcutsUnassigned())
        notice = localizedString("shortcuts_unassigned");
    if (notice) {
        slots->addItem(named(std::make_shared<MenuItem>(std::move(*notice), "", ""), "notice"));
        slots->addItem(named(MenuItem::separatorItem(), "notice.end"));
    }
    for (int slot = 0; slot < HotkeyManager::slotCount; ++slot)
        slots->addItem(shortcutSlotItem(slot));
    shortcuts->setSubmenu(std::move(slots));
    menu->addItem(std::move(shortcuts));
    menu->addItem(optionsItem());

    if (updaterController) {
        auto update = std::make_shared<MenuItem>(localizedString("check_for_updates"),
                                                 UpdaterController::checkForUpdatesAction, "");
        update->setTarget(std::weak_ptr<MenuTarget>(updaterController));
        menu->addItem(named(std::move(update), "check-for-updates"));
    }
    menu->addItem(named(MenuItem::separatorItem(), "settings.end"));
    menu->addItem(
        named(std::make_shared<MenuItem>(localizedString("quit"), "terminate:", "q"), "quit"));
    statusItem_->setMenu(std::move(menu));
}

void RadioMenuController::installLoadingMenu() {
    auto menu = std::make_shared<Menu>();
    menu->addItem(std::make_shared<MenuItem>(localizedString("loading_channels"), "", ""));
    statusItem_->setMenu(std::move(menu));
}

void RadioMenuController::channelsLoaded(std::vector<ChannelView> channels) {
    channels_ = std::move(channels);
    channelsLoaded_ = true;
    didLoadChannels();
    rebuildMenu();
    describeShortcuts();
    if (!std::exchange(loadedOnce_, true)) playLastChannelAtStart();
}

void RadioMenuController::channelsFailed(const std::string& reason) {
    log(LogLevel::warning, "menu",
        appName_ + ": could not load the channels" + (reason.empty() ? "" : ": ") + reason);
    buildErrorMenu(reason);
}

// The reason, when the failure carries one, stands disabled under "load_failed".
void RadioMenuController::buildErrorMenu(const std::string& reason) {
    auto menu = std::make_shared<Menu>();
    menu->addItem(std::make_shared<MenuItem>(localizedString("load_failed"), "", ""));
    if (!reason.empty()) menu->addItem(std::make_shared<MenuItem>(reason, "", ""));
    menu->addItem(commandItem(localizedString("retry"), "retryLoad", RetryLoadingChannels{}, "r"));
    menu->addItem(named(MenuItem::separatorItem(), "settings.end"));
    menu->addItem(
        named(std::make_shared<MenuItem>(localizedString("quit"), "terminate:", "q"), "quit"));
    statusItem_->setMenu(std::move(menu));
}

void RadioMenuController::reloadChannels() {
    loadChannelList();
}

void RadioMenuController::retryLoad() {
    channelsLoaded_ = false;
    installLoadingMenu();
    loadChannelList();
}

// Position of the first channel with this identifier.
std::optional<std::size_t> RadioMenuController::positionOf(const std::string& id) const {
    if (!channelIndex_.empty()) {
        auto indexed = channelIndex_.find(id);
        if (indexed == channelIndex_.end()) return std::nullopt;
        return indexed->second;
    }
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        if (channels_[i].id == id) return i;
    }
    return std::nullopt;
}

bool RadioMenuController::isCurrent(const ChannelView& channel) const {
    return shown_.channelId && *shown_.channelId == channel.id;
}

std::shared_ptr<MenuItem> RadioMenuController::channelMenuItem(const ChannelView& channel) {
    // Checked from the choice on, while the stream still connects.
    int state = isCurrent(channel) && isChosenToPlay(shown_.phase) ? 1 : 0;
    auto item = commandItem(channel.name, "channelSelected:", ChooseChannel{channel.id});
    item->setTag(static_cast<long>(positionOf(channel.id).value_or(0)));
    item->setCheckable(true);
    item->setState(state);
    decorateChannelItem(*item, channel);
    return item;
}

void RadioMenuController::addChannelItems(Menu& menu, const std::vector<ChannelView>& channels) {
    for (const auto& channel : channels) menu.addItem(channelMenuItem(channel));
}

std::shared_ptr<MenuItem> RadioMenuController::shortcutSlotItem(int slot) {
    auto boundId = hotkeyManager_->channelId(slot);
    auto bound = boundId ? positionOf(*boundId) : std::nullopt;
    std::string title = shortcutSlotKeys(slot) + ": " +
                        (bound ? channels_[*bound].name : localizedString("shortcut_none"));
    auto item = named(std::make_shared<MenuItem>(std::move(title), "", ""),
                      "shortcut-slot:" + std::to_string(slot));
    auto entries = std::make_shared<Menu>();

    auto none = named(commandItem(localizedString("shortcut_none"),
                                  "assignShortcut:", BindShortcut{slot, std::nullopt}),
                      "none");
    none->setCheckable(true);
    none->setState(boundId ? 0 : 1);
    entries->addItem(std::move(none));
    entries->addItem(named(MenuItem::separatorItem(), "none.end"));
    if (channels_.size() <= eagerListLimit) {
        addShortcutEntries(*entries, slot);
    } else {
        // Five copies of a long list would be most of every rebuild, for submenus that
        // are rarely opened: their channels are listed when one is.
        std::weak_ptr<void> alive = alive_;
        entries->setDeferredItems([this, alive, slot](Menu& menu) {
            if (alive.lock()) addShortcutEntries(menu, slot);
        });
    }
    item->setSubmenu(std::move(entries));
    return item;
}

// Names only keys known to press the slot: a desktop may bind none, or others than asked
// for, and a title claiming Ctrl+Alt+1 would then send the user to dead keys.
std::string RadioMenuController::shortcutSlotKeys(int slot) {
    auto assignment = hotkeyManager_->slotAssignment(slot);
    auto trigger = hotkeyManager_->slotTrigger(slot);
    if (trigger &&
        (assignment == HotkeyAssignment::requested || assignment == HotkeyAssignment::reported))
        return *trigger;
    // Linux desktops spell combinations out, modifiers first.
    if (assignment == HotkeyAssignment::requested) return "Ctrl+Alt+" + std::to_string(slot + 1);
    return withArgument(localizedString("shortcut_slot"), std::to_string(slot + 1));
}

void RadioMenuController::addShortcutEntries(Menu& entries, int slot) {
    if (channels_.size() <= eagerListLimit) {
        for (std::size_t k = 0; k < channels_.size(); ++k) entries.addItem(shortcutEntry(slot, k));
        return;
    }
    // A long list in one submenu is taller than a desktop can show (xfce4-panel closes
    // the whole menu past 32,767 pixels): the channels are grouped by section, as in the
    // main menu, and a section lists its channels when it is opened.
    std::optional<ChannelIndexScope> indexed;
    if (channelIndex_.empty()) indexed.emplace(*this);
    int sectionNumber = 0;
    for (auto& section : channelSections()) {
        std::vector<std::size_t> positions;
        positions.reserve(section.channels.size());
        for (const auto& channel : section.channels) {
            if (auto k = positionOf(channel.id)) positions.push_back(*k);
        }
        const std::string sectionName = "section:" + std::to_string(sectionNumber++);
        if (!section.title) {
            for (std::size_t k : positions) entries.addItem(shortcutEntry(slot, k));
            continue;
        }
        auto header = std::make_shared<MenuItem>(*section.title, "", "");
        header->setIdentifier(sectionName);
        auto submenu = std::make_shared<Menu>();
        std::weak_ptr<void> alive = alive_;
        submenu->setDeferredItems(
            [this, alive, slot, positions = std::move(positions)](Menu& menu) {
                if (!alive.lock()) return;
                for (std::size_t k : positions) menu.addItem(shortcutEntry(slot, k));
            });
        header->setSubmenu(std::move(submenu));
        entries.addItem(std::move(header));
    }
}

// Binds channel k of the list to the slot (or shows that it is bound there).
std::shared_ptr<MenuItem> RadioMenuController::shortcutEntry(int slot, std::size_t k) {
    auto boundId = hotkeyManager_->channelId(slot);
    auto entry =
        commandItem(channels_[k].name, "assignShortcut:", BindShortcut{slot, channels_[k].id});
    entry->setTag(static_cast<long>(k));
    entry->setCheckable(true);
    entry->setState(boundId && *boundId == channels_[k].id ? 1 : 0);
    return entry;
}

void RadioMenuController::updateStatusIcon() {
    auto* button = statusItem_->button();
    if (!button) return;
    const PlaybackSnapshot& state = shown_;
    const bool current = state.channelId.has_value();
    button->setImage(
        menuBarIcon(flagEmoji_, current ? iconState(state.phase) : StatusIconState::normal));
    // Hosts without labels show the title (the channel) and this text as the tooltip.
    std::string phase;
    switch (current ? state.phase : PlaybackPhase::idle) {
        case PlaybackPhase::failed:
            phase = failureLine();
            break;
        case PlaybackPhase::reconnecting:
            phase = localizedString("stream_reconnecting");
            break;
        case PlaybackPhase::paused:
            phase = localizedString("paused");
            break;
        case PlaybackPhase::connecting:
            phase = localizedString("connecting");
            break;
        case PlaybackPhase::idle:
        case PlaybackPhase::playing:
            break;
    }
    // The heading carries the state; the text adds what the heading does not say.
    std::string toolTip;
    appendToolTipPart(toolTip, timeShiftToolTip());
    appendToolTipPart(toolTip, sleepTimer_->toolTipText());
    appendToolTipLine(toolTip, nowPlayingToolTip());
    button->setToolTip(std::move(toolTip));
    // Some hosts show only the tooltip's heading (LXQt): the state goes there too.
    button->setToolTipTitle(current && !phase.empty() ? state.channelName + " \u2014 " + phase
                                                      : std::string());
    if (!current) {
        button->setTitle("");
        return;
    }
    auto extra = statusBarExtraText();
    std::string title = " " + state.channelName;
    if (state.phase == PlaybackPhase::failed) {
        title += " \u2014 " + localizedString(failureLabelKey(state.failureKind));
    } else if (state.phase == PlaybackPhase::reconnecting) {
        title += " \u2014 " + localizedString("stream_reconnecting");
    } else if (extra && !extra->empty()) {
        title += " \u2014 " + *extra;
    }
    button->setTitle(std::move(title));
    button->setFont(Font::systemFont(Font::smallSystemFontSize));
}

// "Cannot play: <why>", while the current stream has failed.
std::string RadioMenuController::failureLine() const {
    return localizedString("stream_failed_tooltip") + ": " +
           localizedFailureReason(shown_.failureReason);
}

// What the current stream says is on air, while it says something and plays or stands
// paused.
std::optional<std::string> RadioMenuController::nowPlayingText() const {
    if (!shown_.channelId || shown_.streamTitle.empty()) return std::nullopt;
    if (shown_.phase == PlaybackPhase::failed) return std::nullopt;
    return shown_.streamTitle;
}

// "Channel — title" while the stream names what is on air; empty otherwise.
std::string RadioMenuController::nowPlayingToolTip() const {
    auto onAir = nowPlayingText();
    return onAir ? shown_.channelName + " \u2014 " + *onAir : std::string();
}

// "2:15 behind live", after a resume that lost the paused moment the notice of it.
std::optional<std::string> RadioMenuController::timeShiftToolTip() const {
    std::string text;
    auto dispatcher = Service<Dispatcher>::get();
    if (windowStartNoticeUntil_ && shown_.resumedAtWindowStart && dispatcher &&
        dispatcher->now() < *windowStartNoticeUntil_) {
        text = localizedString("resumed_at_window_start");
    }
    // From the snapshot, which the player's periodic check keeps: drawing asks the media
    // engine nothing.
    if (auto delay = shown_.behindLive)
        appendToolTipPart(text, withArgument(localizedString("behind_live"), formatDelay(*delay)));
    if (text.empty()) return std::nullopt;
    return text;
}

// A resume that had to start at the window's start says so for a few seconds.
void RadioMenuController::noteWindowStartResume() {
    if (!shown_.resumedAtWindowStart) {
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
void RadioMenuController::addBackToLiveItem(Menu& menu,
                                            const std::vector<ChannelView>& sectionChannels) {
    if (!shown_.behindLive) return;
    bool playsHere = false;
    for (const auto& channel : sectionChannels) playsHere = playsHere || isCurrent(channel);
    if (!playsHere) return;
    menu.addItem(commandItem(localizedString("back_to_live"), "backToLive", GoBackToLive{}));
}

void RadioMenuController::restoreVolume() {
    auto defaults = Service<UserDefaults>::get();
    auto stored = defaults ? defaults->value(volumeDefaultsKey) : std::nullopt;
    if (!stored) return;
    if (const double* number = std::get_if<double>(&*stored)) {
        playback_->setVolume(*number);
    } else if (const std::int64_t* whole = std::get_if<std::int64_t>(&*stored)) {
        playback_->setVolume(static_cast<double>(*whole));
    }
}

void RadioMenuController::saveVolume() {
    if (auto defaults = Service<UserDefaults>::get())
        defaults->setValue(volumeDefaultsKey, playback_->volume());
}

// Hosts send one wheel notch as 120 (Qt's units) or as 1; each notch is one step, and the
// volume stays on the steps' grid so that up and down retrace each other.
void RadioMenuController::scrolled(int delta, bool vertical) {
    if (!vertical || delta == 0) return;
    perform(TurnVolume{std::abs(delta) >= 120 ? delta / 120 : (delta > 0 ? 1 : -1)});
}

void RadioMenuController::turnVolume(int steps) {
    const double stepsPerUnit = std::round(1 / volumeStep);
    double target = playback_->volume() + steps * volumeStep;
    // Counted in whole steps, so the desktop is told 0.95, not 0.9500000000000001.
    playback_->setVolume(std::round(target * stepsPerUnit) / stepsPerUnit);
}

// A failed stream resumes by starting afresh; a reconnecting or connecting one stops: a
// checked channel always pauses.
void RadioMenuController::toggleCurrent() {
    playback_->togglePause();
}

// Plays the channel, or pauses or resumes it when it is already the current one.
void RadioMenuController::playOrToggle(std::size_t position) {
    const auto& current = playback_->currentChannelView();
    if (current && current->id == channels_[position].id) {
        toggleCurrent();
        return;
    }
    playLoadedChannel(position);
    rememberLastChannel(channels_[position].id);
    Analytics::shared().channelPlayed(channels_[position].name, appName_);
}

void RadioMenuController::chooseChannel(const std::string& id) {
    if (auto position = positionOf(id)) playOrToggle(*position);
}

void RadioMenuController::pressShortcut(int slot) {
    if (auto id = hotkeyManager_->channelId(slot)) chooseChannel(*id);
}

void RadioMenuController::bindShortcut(int slot, const std::optional<std::string>& channelId) {
    if (slot < 0 || slot >= HotkeyManager::slotCount) return;
    if (channelId && !positionOf(*channelId)) return;
    hotkeyManager_->setChannel(channelId, slot);
    rebuildMenu();
    describeShortcuts();
}

// Names each slot's channel to desktops that list the shortcuts to the user.
void RadioMenuController::describeShortcuts() {
    for (int slot = 0; slot < HotkeyManager::slotCount; ++slot) {
        auto boundId = hotkeyManager_->channelId(slot);
        auto bound = boundId ? positionOf(*boundId) : std::nullopt;
        std::string description =
            bound ? withArgument(localizedString("shortcut_plays"), channels_[*bound].name)
                  : withArgument(localizedString("shortcut_unbound"), std::to_string(slot + 1));
        hotkeyManager_->describeSlot(slot, description);
    }
}

// "Options": the listener's choices of how the player behaves, each on or off.
std::shared_ptr<MenuItem> RadioMenuController::optionsItem() {
    auto item = named(std::make_shared<MenuItem>(localizedString("options"), "", ""), "options");
    auto submenu = std::make_shared<Menu>();
    for (ListeningOption option : kListeningOptions) {
        auto entry = commandItem(localizedString(listeningOptionInfo(option).titleKey),
                                 "toggleOption:", ToggleOption{option});
        entry->setIdentifier(listeningOptionInfo(option).defaultsKey);
        entry->setCheckable(true);
        entry->setState(isListeningOptionOn(option) ? 1 : 0);
        submenu->addItem(std::move(entry));
    }
    item->setSubmenu(std::move(submenu));
    return item;
}

// With Play at Start on, the channel played last starts once the channels are first
// loaded, whatever ended the session before; at login the network may not be up yet, so
// the play keeps trying until it is heard.
void RadioMenuController::playLastChannelAtStart() {
    if (!isListeningOptionOn(ListeningOption::playAtStart)) return;
    auto id = lastChannelPlayed();
    if (!id) return;
    auto position = positionOf(*id);
    if (!position) {
        log(LogLevel::warning, "menu",
            appName_ + ": the channel played last (" + *id + ") is no longer in the list");
        return;
    }
    playLoadedChannel(*position);
    playback_->keepTryingUntilHeard();
}

void RadioMenuController::toggleLaunchAtLogin() {
    if (auto service = Service<LoginItemService>::get()) {
        // A failed change is dropped: the rebuilt menu shows the unchanged status.
        if (service->status() == LoginItemService::statusEnabled)
            service->unregisterItem();
        else
            service->registerItem();
    }
    rebuildMenu();
}

}  // namespace kestrum
