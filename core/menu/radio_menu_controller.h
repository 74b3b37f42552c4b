// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/hotkeys/hotkey_manager.h"
#include "core/menu/keep_awake_while_playing.h"
#include "core/menu/listener_command.h"
#include "core/menu/new_title_notifier.h"
#include "core/menu/recent_audio_saver.h"
#include "core/menu/recently_played.h"
#include "core/menu/sleep_timer.h"
#include "core/menu/status_bar_icon.h"
#include "core/playback/radio_playback.h"
#include "core/shell/channel_view.h"
#include "core/shell/menu.h"
#include "core/shell/status_item.h"
#include "core/shell/updater.h"

namespace kestrum {

// A menu section as the controller lists it: channels in their own words.
struct ChannelSectionView {
    std::optional<std::string> title;
    std::vector<ChannelView> channels;
};

// The menu-bar controller, for any channel type: owns the status item's image, title and
// menu, the hotkeys and the loaded channel list, and turns what the listener asks for
// (ListenerCommand, from menu items, hotkeys, the middle click and the wheel) into
// playback. Everything it shows is drawn from the player's one PlaybackSnapshot.
// A typed front (KestrumManager) supplies the channels and plays them.
class RadioMenuController : public std::enable_shared_from_this<RadioMenuController> {
  public:
    // Longer channel lists are added to the section and Shortcuts submenus only when a
    // panel opens one: panels read every item of the menu they are given, one call each,
    // before they show anything.
    static constexpr std::size_t eagerListLimit = 200;
    // The main menu's sections are listed at once up to this many channels in all: a
    // panel that shows a submenu the moment it is clicked (xfce's) shows one filled only
    // then as an empty sliver, and reading a thousand items costs such a panel little.
    static constexpr std::size_t eagerSectionsLimit = 1000;
    // One notch of the mouse wheel over the icon changes the volume by this much.
    static constexpr double volumeStep = 0.05;
    // The user defaults key of the volume (0 to 1).
    static constexpr const char* volumeDefaultsKey = "volume";
    // Follows the title of the section that holds the channel playing.
    static constexpr const char* playingSectionMarker = "  \u266A";

    virtual ~RadioMenuController();
    RadioMenuController(const RadioMenuController&) = delete;
    RadioMenuController& operator=(const RadioMenuController&) = delete;

    // Shows the icon and the loading menu, then loads the channels in the background.
    void start();
    // Builds the whole menu from the current state and installs it.
    void rebuildMenu();
    // Loads the channel list again (it changed where it is kept), showing the menu it
    // had meanwhile; what plays goes on. A list that fails shows the error menu.
    void reloadChannels();
    // The status-bar image: the flag with the antenna badge, or the badge of the state.
    Image menuBarIcon(const std::string& flag,
                      StatusIconState state = StatusIconState::normal) const;
    // Carries out what the listener asked for; a channel or slot that does not exist
    // (any more) is nothing.
    void perform(const ListenerCommand& command);

    // Hooks an application may override; the framework's versions do nothing.
    // After the listener's choice changed what plays (a play, pause or resume).
    virtual void onStateChange() {}
    virtual void didLoadChannels() {}
    virtual void addCustomMenuItems(Menu& /*menu*/) {}
    virtual std::optional<std::string> statusBarExtraText() { return std::nullopt; }

    std::shared_ptr<UpdaterController> updaterController;
    const std::shared_ptr<SleepTimer>& sleepTimer() const { return sleepTimer_; }

  protected:
    RadioMenuController(std::shared_ptr<StatusItem> statusItem, std::string appName,
                        std::string flagEmoji, std::shared_ptr<RadioPlayback> playback);

    // What the typed front knows: how to load, list, decorate and play its channels.
    // Loads the channels off the main thread and calls channelsLoaded or channelsFailed.
    virtual void loadChannelList() = 0;
    // Starts following where the channel list is kept, for lists that can change while
    // the program runs; the framework's version does nothing.
    virtual void watchChannelList() {}
    virtual std::vector<ChannelSectionView> channelSections() = 0;
    virtual void decorateChannelItem(MenuItem& item, const ChannelView& channel) = 0;
    // Plays the loaded channel at this position.
    virtual void playLoadedChannel(std::size_t position) = 0;

    void channelsLoaded(std::vector<ChannelView> channels);
    void channelsFailed(const std::string& reason);

  private:
    struct ChannelIndexScope;
    struct Performer;
    // What of the player's state the menu shows; the status item shows all of it.
    struct MenuShows {
        std::optional<std::string> channelId;
        bool chosen = false;
        bool failed = false;
        bool reconnecting = false;
        std::string failureReason;
        std::string streamTitle;
        bool behindLive = false;
        bool canSave = false;
        bool operator==(const MenuShows&) const = default;
    };
    MenuShows menuShows(const PlaybackSnapshot& state);

    // Choosing the item performs the command, while the controller lives.
    std::shared_ptr<MenuItem> commandItem(std::string title, std::string action,
                                          ListenerCommand command, std::string key = "");
    void playbackChanged(const PlaybackSnapshot& now);
    void installLoadingMenu();
    void retryLoad();
    void buildErrorMenu(const std::string& reason);
    std::optional<std::size_t> positionOf(const std::string& id) const;
    bool isCurrent(const ChannelView& channel) const;
    std::shared_ptr<MenuItem> channelMenuItem(const ChannelView& channel);
    void addChannelItems(Menu& menu, const std::vector<ChannelView>& channels);
    std::shared_ptr<MenuItem> shortcutSlotItem(int slot);
    std::string shortcutSlotKeys(int slot);
    void addShortcutEntries(Menu& entries, int slot);
    std::shared_ptr<MenuItem> shortcutEntry(int slot, std::size_t k);
    void updateStatusIcon();
    std::string failureLine() const;
    std::optional<std::string> nowPlayingText() const;
    std::string nowPlayingToolTip() const;
    std::optional<std::string> timeShiftToolTip() const;
    void noteWindowStartResume();
    void addBackToLiveItem(Menu& menu, const std::vector<ChannelView>& sectionChannels);
    void restoreVolume();
    void saveVolume();
    void scrolled(int delta, bool vertical);
    void turnVolume(int steps);
    void playOrToggle(std::size_t position);
    void toggleCurrent();
    void chooseChannel(const std::string& id);
    void pressShortcut(int slot);
    void bindShortcut(int slot, const std::optional<std::string>& channelId);
    void describeShortcuts();
    void toggleLaunchAtLogin();
    std::shared_ptr<MenuItem> optionsItem();
    void playLastChannelAtStart();

    // Declared first: it is created before the callbacks that use it.
    std::shared_ptr<HotkeyManager> hotkeyManager_;
    std::shared_ptr<StatusItem> statusItem_;
    const std::string appName_;
    const std::string flagEmoji_;
    const std::shared_ptr<RadioPlayback> playback_;
    std::vector<ChannelView> channels_;
    // What the menu and the status item show now.
    PlaybackSnapshot shown_;
    MenuShows menuShown_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    const std::shared_ptr<RecentlyPlayed> recentlyPlayed_ = std::make_shared<RecentlyPlayed>();
    std::shared_ptr<SleepTimer> sleepTimer_ = SleepTimer::create();
    std::shared_ptr<RecentAudioSaver> recentAudioSaver_;
    NewTitleNotifier newTitleNotifier_;
    KeepAwakeWhilePlaying keepAwake_;
    bool channelsLoaded_ = false;
    // The channels have been loaded once (a retry or a new list loads them again).
    bool loadedOnce_ = false;
    std::unordered_map<std::string, std::size_t> channelIndex_;
    // Until when the tool tip says that a resume started at the window's start.
    std::optional<std::chrono::steady_clock::time_point> windowStartNoticeUntil_;
    static constexpr std::chrono::milliseconds kWindowStartNoticeTime{6000};
};

}  // namespace kestrum
