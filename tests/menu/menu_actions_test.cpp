// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/menu/manager_fixture.h"

namespace kestrum::testing {
namespace {

// Checks how menu choices, hotkeys, stream events and channel loads change the player, the menu
// and the status item. A choice sets the current channel at once, the executor then opens its
// stream, and the fake player reports a start or a failure. Tests stop between these steps to see
// connecting, reconnecting, paused and failed states. The recorded play events tell a new play
// from a pause or resume, which leaves none.
std::vector<std::string> playedChannels(const AnalyticsRecorder& analytics) {
    std::vector<std::string> names;
    for (auto& event : analytics.events("Channel Played")) {
        // at throws when a property is missing, so an incomplete event fails the test instead of
        // comparing as empty text.
        names.push_back(event.props.at("channel") + "/" + event.props.at("app"));
    }
    return names;
}

TEST_F(ManagerTest, ChoosingChannelsPlaysPausesAndResumes) {
    auto manager = startedManager();
    // Takes the position in the menu as it is at the call, because an earlier choice may have
    // rebuilt it. Positions match the channel table only while no status line stands on top.
    auto choose = [&](std::size_t position) { menu().itemArray()[position]->activate(); };

    choose(0);  // Alpha, nothing current: play
    // The executor has not run yet: the channel becomes current with the choice, not with its
    // stream.
    EXPECT_EQ(manager->audioPlayer->currentChannel()->id, "a");
    startStreams();
    ASSERT_EQ(engine->count(), 1u);
    EXPECT_TRUE(manager->audioPlayer->isPlaying());

    choose(0);  // the playing channel: pause
    EXPECT_FALSE(manager->audioPlayer->isPlaying());
    choose(0);  // the paused channel: resume
    EXPECT_TRUE(manager->audioPlayer->isPlaying());
    EXPECT_EQ(engine->count(), 1u) << "pause and resume never open a stream";

    choose(1);  // another channel while one plays
    EXPECT_EQ(manager->audioPlayer->currentChannel()->id, "b");
    startStreams();
    choose(1);  // pause Beta
    choose(2);  // a channel while another is paused: play
    // Six choices leave three events. The pause and resume of Alpha and the pause of Beta add
    // none, while Gamma counts although its stream has not been started.
    EXPECT_EQ(
        playedChannels(analytics),
        (std::vector<std::string>{"Alpha/Test Radio", "Beta/Test Radio", "Gamma/Test Radio"}));

    // Goes past the menu, which could not offer such a channel, and hands the command straight to
    // the manager.
    manager->perform(ChooseChannel{"nowhere"});
    EXPECT_EQ(manager->audioPlayer->currentChannel()->id, "c")
        << "a channel that is not in the list does nothing";
}

// From the choice until its audio begins the channel is checked and the tooltip says it
// connects, as MPRIS already says it plays; a stream that cannot open says so instead.
TEST_F(ManagerTest, AChosenChannelIsCheckedAndConnectingUntilItsAudioBegins) {
    auto manager = startedManager();
    auto* button = statusItem->button();
    // Read after the manager has started, so that the menus installed while loading are not
    // counted.
    const int installsBefore = installs->installs;
    findItem(menu(), "Alpha")->activate();
    EXPECT_EQ(findItem(menu(), "Alpha")->state(), 1) << "while its address is found";
    EXPECT_EQ(button->toolTipTitle(), "Alpha \u2014 connecting");
    EXPECT_EQ(button->toolTip(), "") << "the text adds to the heading, it does not repeat it";
    // Opens the stream but reports no audio, which keeps the channel in its connecting state.
    executor->runAll();
    ASSERT_EQ(engine->count(), 1u);
    EXPECT_EQ(findItem(menu(), "Alpha")->state(), 1) << "while its stream opens";
    EXPECT_EQ(button->toolTipTitle(), "Alpha \u2014 connecting");
    startStreams();
    EXPECT_EQ(findItem(menu(), "Alpha")->state(), 1);
    EXPECT_EQ(button->toolTipTitle(), "") << "playing: the title alone";
    EXPECT_EQ(button->toolTip(), "");
    EXPECT_EQ(installs->installs, installsBefore + 1)
        << "one menu for the choice; the audio beginning changes the status item alone";

    // The executor does not run before the second choice of Beta, so the pause arrives while the
    // address is still being found.
    findItem(menu(), "Beta")->activate();
    EXPECT_EQ(findItem(menu(), "Alpha")->state(), 0);
    EXPECT_EQ(findItem(menu(), "Beta")->state(), 1);
    findItem(menu(), "Beta")->activate();  // paused before it began
    EXPECT_EQ(button->toolTipTitle(), "Beta \u2014 paused");
    findItem(menu(), "Gamma")->activate();
    executor->runAll();
    // The last player is taken instead of a fixed index, so this does not depend on whether the
    // interrupted Beta opened a stream.
    engine->player(engine->count() - 1)->fireFailed("HTTP 404", false, MediaFailureKind::notFound);
    EXPECT_EQ(findItem(menu(), "Gamma")->state(), 0);
    EXPECT_EQ(button->toolTipTitle(), "Gamma \u2014 stream_failed_tooltip: HTTP 404");
}

TEST_F(ManagerTest, AFailedOrReconnectingStreamShowsInTheMenuAndTitleAndAChoiceRetries) {
    auto manager = startedManager();
    // Looks the item up on each call, because every change of stream state may rebuild the menu
    // and leave an older item with an outdated check mark.
    auto alpha = [&] { return findItem(menu(), "Alpha"); };
    auto* button = statusItem->button();
    alpha()->activate();
    startStreams();
    ASSERT_EQ(alpha()->state(), 1);

    // A stream that has already played is retried after a failure. The test follows two retries:
    // the first meets a 404 and is tried again, the second meets a certificate failure and ends
    // the attempts.
    engine->player(0)->fireFailed("connection lost");  // after it had played
    EXPECT_EQ(alpha()->state(), 1) << "still chosen while it reconnects";
    EXPECT_EQ(button->toolTipTitle(), "Alpha \u2014 stream_reconnecting");
    ASSERT_TRUE(button->image());
    EXPECT_EQ(button->image()->themeName, "status-reconnecting") << "the icon shows it too";
    // Hosts without tooltips (GNOME) show it in the label and atop the menu.
    EXPECT_EQ(button->title(), " Alpha \u2014 stream_reconnecting");
    ASSERT_GE(menu().numberOfItems(), 2u);
    EXPECT_EQ(menu().itemArray()[0]->title(), "stream_reconnecting");
    EXPECT_FALSE(menu().itemArray()[0]->isEnabled());

    // The first retry has no delay but is still scheduled, so even a step of zero is needed to
    // release it. Draining the main queue then lets the new stream open.
    executor->advance(std::chrono::milliseconds(0));
    executor->drainMain();
    ASSERT_EQ(engine->count(), 2u);
    engine->player(1)->fireFailed("HTTP 404", false, MediaFailureKind::notFound);
    EXPECT_EQ(alpha()->state(), 1) << "a mount gone while its source reconnects comes back";
    // The second retry is due within one second, so the clock has to move before a third player
    // exists.
    executor->advance(std::chrono::seconds(1));
    executor->drainMain();
    ASSERT_EQ(engine->count(), 3u);
    engine->player(2)->fireFailed("certificate not trusted", true, MediaFailureKind::certificate);
    EXPECT_EQ(alpha()->state(), 0);
    // Once the attempts end, the label carries a short text for the kind of failure, while the
    // tooltip heading below carries the full reason.
    EXPECT_EQ(button->title(), " Alpha \u2014 stream_failed_certificate");
    EXPECT_EQ(button->toolTipTitle(),
              "Alpha \u2014 stream_failed_tooltip: certificate not trusted");

    alpha()->activate();  // the failed channel again: a fresh start, not a toggle
    // The label drops the failure at once; only the tooltip heading says that the channel is
    // connecting.
    EXPECT_EQ(button->title(), " Alpha");
    EXPECT_EQ(button->toolTipTitle(), "Alpha \u2014 connecting");
    startStreams();
    // The first stream, two retries and this fresh start make four.
    EXPECT_EQ(engine->count(), 4u);
    EXPECT_EQ(alpha()->state(), 1);
}

TEST_F(ManagerTest, TheTitleSaysBrieflyWhatFailed) {
    struct Case {
        MediaFailureKind kind;
        const char* reason;
        const char* shown;
    };
    // The kind picks the short label and the reason goes to the tooltip unchanged. For notFound
    // the label ends in "stream_failed_not_found" and the tooltip in "HTTP 404". A plain
    // connection failure has the general text.
    const Case cases[] = {
        {MediaFailureKind::connection, "connection refused", "stream_failed"},
        {MediaFailureKind::notFound, "HTTP 404", "stream_failed_not_found"},
        {MediaFailureKind::serverError, "HTTP 500", "stream_failed_server_error"},
        {MediaFailureKind::certificate, "certificate not trusted", "stream_failed_certificate"},
        {MediaFailureKind::insecureRedirect, "redirected to an unencrypted address",
         "stream_failed_insecure_redirect"},
        {MediaFailureKind::unsupportedAddress, "redirected to an unsupported address",
         "stream_failed_unsupported_address"},
        {MediaFailureKind::noAudio, "no audio from the server", "stream_failed_no_audio"},
        {MediaFailureKind::noSoundOutput, "no sound output", "stream_failed_no_sound_output"},
    };
    auto manager = startedManager();
    auto* button = statusItem->button();
    // All rows use one manager. Choosing a failed channel starts it afresh, so each round opens
    // another stream and the last player belongs to the current row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        findItem(menu(), "Alpha")->activate();  // a fresh start, which fails before it plays
        // The stream is opened but never reported as started. A failure at this point is final,
        // even for a 404, which during a reconnect would be tried again.
        executor->runAll();
        engine->player(engine->count() - 1)->fireFailed(c.reason, false, c.kind);
        EXPECT_EQ(button->title(), std::string(" Alpha \u2014 ") + c.shown);
        EXPECT_EQ(button->toolTipTitle(),
                  std::string("Alpha \u2014 stream_failed_tooltip: ") + c.reason);
    }
}

TEST_F(ManagerTest, HotkeysTakeTheSameDecisionByIdentifier) {
    // The index in the array is the slot: slot 0 plays Beta, slot 1 is empty and slot 2 names an
    // id that is not in the table.
    defaults->setArray("hotkeyChannels", {std::string("b"), std::string(""), std::string("zz")});
    auto manager = startedManager();
    auto press = [&](int slot) { hotkeyManagerInstance()->handleHotkey(slot); };

    press(1);  // unbound
    press(2);  // bound to an identifier no channel has
    press(7);  // beyond the table
    // Checked once for all three presses, since any of them choosing a channel would leave one
    // current.
    EXPECT_FALSE(manager->audioPlayer->currentChannel());

    press(0);
    EXPECT_EQ(manager->audioPlayer->currentChannel()->id, "b");
    startStreams();
    press(0);
    EXPECT_FALSE(manager->audioPlayer->isPlaying());
    press(0);
    EXPECT_TRUE(manager->audioPlayer->isPlaying());
    // Three presses of slot 0 played, paused and resumed Beta, and only the first counts as a
    // play.
    EXPECT_EQ(playedChannels(analytics), std::vector<std::string>{"Beta/Test Radio"});
}

TEST_F(ManagerTest, HotkeyBeforeTheChannelsLoadDoesNothing) {
    defaults->setArray("hotkeyChannels", {std::string("a")});
    // Built by hand because startedManager would run the load that this test has to keep waiting.
    auto manager = std::make_shared<KestrumManager<TestConfig>>(statusItem, config);
    manager->start();  // the load has not finished
    // The slot is bound to an id the load is going to supply, so it is the missing channel list,
    // not the binding, that makes the press do nothing.
    hotkeyManagerInstance()->handleHotkey(0);
    EXPECT_FALSE(manager->audioPlayer->currentChannel());
}

TEST_F(ManagerTest, ShortcutEntriesBindAndClearSlots) {
    auto manager = startedManager();
    auto hotkeys = hotkeyManagerInstance();
    // Starts from a bound slot, so that the first row replaces a binding and does not merely fill
    // an empty slot.
    hotkeys->setChannel("b", 3);
    // Slot 3's entries as the menu lists them now: None, a separator, then the channels.
    auto entry = [&](std::size_t index) {
        // Found by identifier, since a slot's title changes with its binding. A missing slot gives
        // null, which the caller asserts on, and an index past the end throws.
        std::shared_ptr<MenuItem> slot;
        for (const auto& item : menu().itemArray())
            if (item->identifier() == "shortcuts")
                for (const auto& each : item->submenu()->itemArray())
                    if (each->identifier() == "shortcut-slot:3") slot = each;
        return slot ? slot->submenu()->itemArray().at(index) : nullptr;
    };
    struct Case {
        const char* name;
        std::size_t index;
        std::optional<std::string> slot3;
    };
    // The first channel is at index 2, after None and the separator, so the fourth and last is at
    // 2 + 3 = 5.
    const Case cases[] = {
        {"the first channel of the list", 2, "a"},
        {"the last", 5, "d"},
        {"none", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each row, as the change made by the row before has already raised the
        // count.
        int before = installs->installs;
        auto chosen = entry(c.index);
        ASSERT_TRUE(chosen);
        chosen->activate();
        EXPECT_EQ(hotkeys->channelId(3), c.slot3);
        EXPECT_EQ(installs->installs, before + 1) << "the menu is rebuilt at once";
    }
    // The last row cleared the slot, so it is bound again; otherwise an ignored command and a
    // cleared slot would look the same.
    hotkeys->setChannel("b", 3);
    manager->perform(BindShortcut{3, "gone"});
    EXPECT_EQ(hotkeys->channelId(3), "b") << "a channel no longer listed binds nothing";
    // The menu offers slots 0 to 4, so 7 lies beyond them. The check on slot 0 makes sure the
    // command did not end up there.
    manager->perform(BindShortcut{7, "a"});
    EXPECT_EQ(hotkeys->channelId(0), std::nullopt) << "other slots untouched";
}

TEST_F(ManagerTest, LoginItemToggles) {
    auto manager = startedManager();
    // The item is looked up for every click, as its check mark is that of the menu it was built
    // in. The two accepted clicks take the status from 0 to 1 and back to 0.
    findItem(menu(), "launch_at_login")->activate();
    EXPECT_EQ(findItem(menu(), "launch_at_login")->state(), 1);
    findItem(menu(), "launch_at_login")->activate();
    EXPECT_EQ(findItem(menu(), "launch_at_login")->state(), 0);
    loginItem->refuse = true;
    findItem(menu(), "launch_at_login")->activate();
    EXPECT_EQ(findItem(menu(), "launch_at_login")->state(), 0)
        << "a refused change shows the old status";
    // The third request is recorded although it was refused: the click did reach the service, and
    // the unchanged mark comes from its status.
    EXPECT_EQ(loginItem->calls, (std::vector<std::string>{"register", "unregister", "register"}));
}

// Takes a picture of the channel list and the menu at the moment the load hook runs, which shows
// where the hook falls between filling the list and rebuilding the menu.
struct LoadWatchingManager : KestrumManager<TestConfig> {
    using KestrumManager::KestrumManager;
    void didLoadChannels() override {
        seenChannels = channels.size();
        // Dereferences item, so a test has to set it before the load can finish.
        menuAtLoad = describe(*item->menu());
    }
    std::shared_ptr<StatusItem> item;
    std::size_t seenChannels = 0;
    std::string menuAtLoad;
};

TEST_F(ManagerTest, LoadingFailingRetryingAndLoading) {
    config.state->failLoad = true;
    // Built by hand so that item can be set before start, and so that the loading menu can be seen
    // before the executor runs.
    auto manager = std::make_shared<LoadWatchingManager>(statusItem, config);
    manager->item = statusItem;
    manager->start();
    EXPECT_EQ(describe(menu()), "loading_channels");
    executor->runAll();
    EXPECT_EQ(describe(menu()), "load_failed offline retry - quit") << "the reason under the title";
    // Positions here are the failure title, the reason, retry, a separator and quit. The reference
    // is used only up to the retry, which replaces the menu; later steps fetch it again.
    const auto& items = menu().itemArray();
    EXPECT_EQ(items[0]->action(), "");
    EXPECT_EQ(items[1]->action(), "") << "the reason is not a choice";
    EXPECT_EQ(items[2]->action(), "retryLoad");
    EXPECT_EQ(items[2]->keyEquivalent(), "r");
    EXPECT_EQ(items[4]->keyEquivalent(), "q");

    items[2]->activate();  // retry, failing again
    // The loading line returns with the click itself, before the queued load runs.
    EXPECT_EQ(describe(menu()), "loading_channels");
    executor->runAll();
    EXPECT_EQ(describe(menu()), "load_failed offline retry - quit");

    // failLoad has to be cleared as well, because it is tested first and would hide the failure
    // without words.
    config.state->failLoad = false;
    config.state->failWithoutReason = true;
    // Retry is still third here, since the menu shown comes from the failure that had a reason.
    // After this failure there is no reason line, so the next retry is second.
    menu().itemArray()[2]->activate();
    executor->runAll();
    EXPECT_EQ(describe(menu()), "load_failed retry - quit")
        << "a failure without words adds no line";

    config.state->failWithoutReason = false;
    menu().itemArray()[1]->activate();
    executor->runAll();
    // The first load, two failed retries and the successful one.
    EXPECT_EQ(config.state->loads, 4);
    EXPECT_EQ(manager->seenChannels, 4u) << "the hook sees the new channels";
    EXPECT_EQ(manager->menuAtLoad, "loading_channels") << "and runs before the rebuild";
    // The four names, each followed by a space, take 23 characters: 6 + 5 + 6 + 6. The fixed tail
    // after them is left out.
    EXPECT_EQ(describe(menu()).substr(0, 23), "Alpha Beta Gamma Delta ");
}

TEST_F(ManagerTest, ButtonlessStatusItemStillLoads) {
    // Replaced before the manager is built, since startedManager passes on whichever status item
    // the fixture holds then. The false makes it one without a button.
    statusItem = std::make_shared<StatusItem>(installs, false);
    auto manager = startedManager();
    EXPECT_EQ(describe(menu()).substr(0, 5), "Alpha");
}

// Lets a test change the extra title text between choices. nullopt stands for no text, and the
// test expects an empty string to look the same.
struct TitledManager : KestrumManager<TestConfig> {
    using KestrumManager::KestrumManager;
    std::optional<std::string> extra;
    std::optional<std::string> statusBarExtraText() override { return extra; }
};

TEST_F(ManagerTest, StatusBarTitleFollowsTheCurrentChannel) {
    auto manager = startedManager<TitledManager>();
    auto* button = statusItem->button();
    // Before a channel is chosen there is an image but no title, and the font is not set either.
    EXPECT_EQ(button->title(), "");
    EXPECT_FALSE(button->font());
    ASSERT_TRUE(button->image());

    struct Step {
        const char* name;
        std::optional<std::string> extra;
        int choose;  // position to choose, or -1
        std::string title;
    };
    // The steps build on each other: choosing position 0 plays, pauses and resumes Alpha, then
    // position 1 moves on to Beta.
    const Step steps[] = {
        {"playing, no extra text", std::nullopt, 0, " Alpha"},
        {"paused keeps the title", std::nullopt, 0, " Alpha"},
        {"empty extra text adds no dash", "", 0, " Alpha"},
        {"extra text", "Live", 1, " Beta — Live"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Set before the choice, so that the title made for this step already sees it.
        manager->extra = step.extra;
        menu().itemArray()[static_cast<std::size_t>(step.choose)]->activate();
        // In the paused step this reports a start on the paused player again, and the title has to
        // stay the same.
        startStreams();
        EXPECT_EQ(button->title(), step.title);
        EXPECT_EQ(button->font(), Font::systemFont(Font::smallSystemFontSize));
    }
}

// Paused shows in the image and the tooltip (hosts without labels show only those); the
// title keeps the channel. A channel whose stream is still connecting is not paused.
TEST_F(ManagerTest, PausedShowsInTheImageAndTheToolTip) {
    auto manager = startedManager();
    auto* button = statusItem->button();
    auto choose = [&](std::size_t position) { menu().itemArray()[position]->activate(); };
    struct Step {
        const char* name;
        int choose;
        bool startStream;
        const char* themeName;
        const char* toolTip;
        const char* title;
        const char* heading;  // the tooltip's, for hosts that show only that
    };
    // Each row continues from the one before, with -1 meaning that nothing is chosen and only the
    // stream begins. Connecting uses the normal image, and only the pause changes it; the heading
    // is empty only while playing.
    const Step steps[] = {
        {"connecting", 0, false, "status", "", " Alpha", "Alpha \u2014 connecting"},
        {"playing", -1, true, "status", "", " Alpha", ""},
        {"paused", 0, false, "status-paused", "", " Alpha", "Alpha \u2014 paused"},
        {"resumed", 0, false, "status", "", " Alpha", ""},
        {"paused again", 0, false, "status-paused", "", " Alpha", "Alpha \u2014 paused"},
        {"another channel, connecting", 1, false, "status", "", " Beta", "Beta \u2014 connecting"},
        {"another channel, playing", -1, true, "status", "", " Beta", ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The choice comes before the start, because startStreams can only report on a stream that
        // has been asked for.
        if (step.choose >= 0) choose(static_cast<std::size_t>(step.choose));
        if (step.startStream) startStreams();
        ASSERT_TRUE(button->image());
        EXPECT_EQ(button->image()->themeName, step.themeName);
        EXPECT_EQ(button->toolTip(), step.toolTip);
        EXPECT_EQ(button->title(), step.title);
        EXPECT_EQ(button->toolTipTitle(), step.heading);
    }
}

// Desktops that show no tooltip (GNOME) or only its heading (LXQt) still say that the
// stream failed and why: a disabled line atop the menu and the heading.
TEST_F(ManagerTest, AFailedStreamStandsAtopTheMenuAndInTheToolTipHeadingUntilChosenAgain) {
    auto manager = startedManager();
    auto* button = statusItem->button();
    findItem(menu(), "Alpha")->activate();
    executor->runAll();
    ASSERT_EQ(engine->count(), 1u);
    // The stream fails before any start was reported, so the channel goes straight to failed and
    // is not shown as reconnecting.
    engine->player(0)->fireFailed("HTTP 404", true);
    auto top = menu().itemArray();
    ASSERT_GE(top.size(), 2u);
    EXPECT_EQ(top[0]->title(), "stream_failed_tooltip: HTTP 404");
    EXPECT_FALSE(top[0]->isEnabled());
    EXPECT_TRUE(top[1]->isSeparatorItem());
    EXPECT_EQ(button->toolTipTitle(), "Alpha \u2014 stream_failed_tooltip: HTTP 404");

    findItem(menu(), "Alpha")->activate();  // a fresh start: the line goes
    // The failure line and its separator are both gone, so the first channel is back on top while
    // the new attempt is still connecting.
    EXPECT_EQ(menu().itemArray()[0]->title(), "Alpha");
    EXPECT_EQ(button->toolTipTitle(), "Alpha \u2014 connecting");
}

// Playing behind live: the delay in the tool tip and, under the playing channel's section
// (here a submenu), the way back, which goes once the stream is live again.
TEST_F(ManagerTest, BackToLiveStandsUnderThePlayingChannelsSectionWhileBehindLive) {
    auto seconds = [](double s) { return mediaTimeMakeWithSeconds(s, 600); };
    config.state->sections = {{"", {"a", "b"}}, {"More", {"c", "d"}}};
    auto manager = startedManager();
    findItem(menu(), "Gamma")->activate();
    executor->runAll();
    auto stream = engine->player(0);
    // Four seconds are buffered when playing starts. At second 3 the buffer ends at 7, which is
    // again four seconds ahead, so the stream counts as live and no way back is offered.
    stream->ranges = {{seconds(0), seconds(4)}};  // the server's burst
    stream->fireStarted();
    stream->time = seconds(3);
    stream->ranges = {{seconds(0), seconds(7)}};
    // Moves the clock by the same three seconds as the playing position, then runs what became
    // due.
    executor->advance(std::chrono::seconds(3));
    executor->drainMain();
    EXPECT_FALSE(findItem(menu(), "back_to_live"));

    findItem(menu(), "Gamma")->activate();  // pause
    // The buffer grows to 142 during the pause while the position stays at 3. That is 139 seconds
    // ahead, and less the four from the start it leaves 135, shown as 2:15.
    stream->ranges = {{seconds(0), seconds(142)}};
    findItem(menu(), "Gamma")->activate();  // resume, 2:15 behind
    auto top = menu().itemArray();
    ASSERT_GE(top.size(), 5u);
    const std::string more = std::string("More") + RadioMenuController::playingSectionMarker;
    // The 40 characters are those around the section title: 13 for "Alpha Beta - ", 14 for
    // "[Gamma* Delta]" and 13 for " back_to_live". The title and its marker are added by their own
    // length.
    EXPECT_EQ(describe(menu()).substr(0, 40 + more.size()),
              "Alpha Beta - " + more + "[Gamma* Delta] back_to_live");
    EXPECT_EQ(statusItem->button()->toolTip(), "behind_live 2:15");

    findItem(menu(), "back_to_live")->activate();
    ASSERT_EQ(stream->seeks.size(), 1u);
    // The fake only records the seek, so the test moves the position to the end of the buffer
    // itself and then reports the seek as done.
    stream->time = seconds(142);
    stream->fireSeeked();
    EXPECT_FALSE(findItem(menu(), "back_to_live"));
    EXPECT_EQ(statusItem->button()->toolTip(), "");
}

TEST_F(ManagerTest, CallbacksDoNothingOnceTheManagerIsGone) {
    defaults->setArray("hotkeyChannels", {std::string("a")});
    auto manager = startedManager();
    // A pointer of its own keeps the player alive after the manager, so that its events can still
    // fire.
    auto player = manager->audioPlayer;
    int installsBefore = installs->installs;
    // This has to release the last owner: a callback that held the manager would keep it alive,
    // and the count below would then change.
    manager.reset();
    player->pause();
    // Slot 0 is bound to a channel that had loaded, so with the manager still there this press
    // would have started it.
    hotkeyManagerInstance()->handleHotkey(0);
    EXPECT_EQ(installs->installs, installsBefore);
    EXPECT_FALSE(player->currentChannel());
}

}  // namespace
}  // namespace kestrum::testing
