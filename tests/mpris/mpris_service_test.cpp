// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/linux/mpris/mpris_interfaces.h"
#include "platform/linux/mpris/mpris_service.h"
#include "tests/mpris/mpris_test_client.h"
#include "tests/support/desktop_env.h"

// The MPRIS service on a private bus, driven by a real D-Bus client and by playerctl;
// the remote commands land in small recording handlers.
namespace kestrum::linux {
namespace {

using kestrum::testing::dictEntry;
using kestrum::testing::MprisTestClient;
using kestrum::testing::variantBool;
using kestrum::testing::variantInt64;
using kestrum::testing::variantString;
using kestrum::testing::variantStrings;

// Checks what a desktop sees of the player over D-Bus: properties, change signals, method calls
// and error replies. State flows out through the service's setters and is read back by the client;
// calls flow in through the service to the command centre, whose handlers fill the fields the
// tests examine. The fixture builds bus, command centre, service and client in that order and
// takes them down from the client back. Service and handlers share the test's thread, so a call is
// answered only while a client call or spin helper runs the main loop.
const AppIdentity kApp{"cz.pelio.PelioMenu", "pelio", "1.0.0"};
// Leaves canSeek at its default, which the tests expect to come out as CanSeek true. kLive is the
// counterpart that turns it off.
const NowPlayingInfo kSeekable{.title = "Dvojka", .artist = "Pelio", .itemId = "dvojka"};
// The slash in the item id is deliberate: it cannot stand inside one element of a D-Bus object
// path, so the track id has to escape it.
const NowPlayingInfo kLive{
    .title = "Vltava", .artist = "Pelio", .itemId = "vltava/live", .canSeek = false};

// The bus is a member, so it exists before SetUp connects and outlives everything TearDown closes.
// Tests steer the handlers through statuses and throwing, then read received, handlerThreads and
// quits.
class MprisServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        center_ = std::make_shared<RemoteCommandCenter>();
        Service<RemoteCommandCenter>::install(center_);
        // One target per command kind, so a call routed to the wrong command still shows up in
        // received, under the kind it really reached.
        for (std::size_t i = 0; i < kRemoteCommandKindCount; ++i) {
            auto kind = static_cast<RemoteCommandKind>(i);
            center_->command(kind).addTarget([this, kind](const RemoteCommandEvent& event) {
                // Recorded before the throw and the status lookup, so received also holds commands
                // whose handler goes on to fail.
                received.push_back(event);
                handlerThreads.push_back(std::this_thread::get_id());
                if (throwing) throw std::runtime_error("handler broke");
                // A kind with no entry succeeds. Testing contains first matters, because
                // operator[] on a missing key would insert a value-initialised status and return
                // that.
                return statuses.contains(kind) ? statuses[kind]
                                               : RemoteCommandHandlerStatus::success;
            });
        }
        // A connection of the fixture's own, apart from the one each client opens, so signals and
        // calls really cross the bus.
        connection_ = testing::connectToSessionBus();
        startService();
    }

    // Waits until the bus reports the name as owned, so a test body can call the player at once.
    // Without the wait, the first call could reach a name nobody holds yet.
    void startService() {
        service = MprisService::start({.identity = "Pelio Menu",
                                       .quit = [this] { ++quits; },
                                       .app = kApp,
                                       .connection = connection_});
        client = std::make_unique<MprisTestClient>(service->busName());
        ASSERT_TRUE(client->waitForPlayer());
    }

    // The order matters: the client goes before the service it talks to, and the service before
    // the connection it was started on. Clearing the installed command centre keeps one test's
    // handlers, which capture this fixture, from being reached after it is gone.
    void TearDown() override {
        client.reset();
        service.reset();
        Service<RemoteCommandCenter>::install(nullptr);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    testing::PrivateSessionBus bus_;
    std::shared_ptr<RemoteCommandCenter> center_;
    GDBusConnection* connection_ = nullptr;

  public:
    std::shared_ptr<MprisService> service;
    std::unique_ptr<MprisTestClient> client;
    std::vector<RemoteCommandEvent> received;
    std::vector<std::thread::id> handlerThreads;
    std::map<RemoteCommandKind, RemoteCommandHandlerStatus> statuses;
    bool throwing = false;
    // A count rather than a flag, so a test can tell one quit from several.
    int quits = 0;
};

// The bus name ends in the short name from kApp, while DesktopEntry carries the full application
// id. The two must not be swapped.
TEST_F(MprisServiceTest, RootObjectDescribesTheApplicationAndQuits) {
    constexpr char kRoot[] = "org.mpris.MediaPlayer2";
    EXPECT_EQ(service->busName(), "org.mpris.MediaPlayer2.pelio");
    EXPECT_EQ(variantString(client->property(kRoot, "Identity")), "Pelio Menu");
    EXPECT_EQ(variantString(client->property(kRoot, "DesktopEntry")), "cz.pelio.PelioMenu");
    EXPECT_TRUE(variantBool(client->property(kRoot, "CanQuit")));
    EXPECT_FALSE(variantBool(client->property(kRoot, "CanRaise")));
    EXPECT_FALSE(variantBool(client->property(kRoot, "HasTrackList")));
    EXPECT_TRUE(variantStrings(client->property(kRoot, "SupportedUriSchemes")).empty());
    EXPECT_TRUE(variantStrings(client->property(kRoot, "SupportedMimeTypes")).empty());

    // Raise is answered without error although CanRaise is false, and it must not be mistaken for
    // Quit.
    EXPECT_TRUE(client->call(kRoot, "Raise").ok());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(client->call(kRoot, "Quit").ok());
    // The reply to Quit need not wait for the callback, so the loop is run until the count reaches
    // one.
    EXPECT_TRUE(testing::spinUntil([&] { return quits == 1; }));
    EXPECT_TRUE(received.empty());
}

// Pins the state before any setter has run. Metadata must be present but empty: a dictionary with
// no children, not a missing property.
TEST_F(MprisServiceTest, StoppedWithNoMetadataUntilSomethingIsPublished) {
    EXPECT_EQ(variantString(client->playerProperty("PlaybackStatus")), "Stopped");
    auto metadata = client->playerProperty("Metadata");
    ASSERT_TRUE(metadata);
    EXPECT_EQ(g_variant_n_children(metadata.get()), 0u);
    EXPECT_EQ(variantInt64(client->playerProperty("Position")), 0);
    // With nothing published there is nowhere to move, so these are false even though published
    // information can seek by default. CanPlay and CanPause stay true, so a client may still start
    // playback.
    for (const char* name : {"CanGoNext", "CanGoPrevious", "CanSeek"}) {
        EXPECT_FALSE(variantBool(client->playerProperty(name))) << name;
    }
    for (const char* name : {"CanPlay", "CanPause", "CanControl"}) {
        EXPECT_TRUE(variantBool(client->playerProperty(name))) << name;
    }
    for (const char* name : {"Rate", "MinimumRate", "MaximumRate", "Volume"}) {
        auto value = client->playerProperty(name);
        // Stops on a missing value, since the next line reads a double straight from the pointer.
        ASSERT_TRUE(value) << name;
        EXPECT_EQ(g_variant_get_double(value.get()), 1.0) << name;
    }
}

// Each setter call gives at most one PropertiesChanged signal, holding just the properties whose
// value differs from the last one announced. The first part checks the signals of a normal start;
// the table then walks through repeats and partial changes.
TEST_F(MprisServiceTest, PublishedChangesAnnounceOnlyWhatChanged) {
    // What a play does: the new channel's information, then the playing state.
    service->setNowPlayingInfo(kSeekable);
    service->setPlaybackState(PlaybackState::playing);
    client->sync();
    // Two setters, two signals: the information and the status are announced separately, in the
    // order they were set.
    ASSERT_EQ(client->changes().size(), 2u);
    const auto& info = client->changes()[0];
    EXPECT_EQ(info.size(), 4u);
    EXPECT_TRUE(info.contains("Metadata") && info.contains("CanGoNext") &&
                info.contains("CanGoPrevious") && info.contains("CanSeek"));
    EXPECT_EQ(variantString(dictEntry(info.at("Metadata"), "xesam:title")), "Dvojka");
    EXPECT_EQ(variantStrings(dictEntry(info.at("Metadata"), "xesam:artist")),
              std::vector<std::string>{"Pelio"});
    EXPECT_TRUE(variantBool(info.at("CanSeek")));
    const auto& state = client->changes()[1];
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(variantString(state.at("PlaybackStatus")), "Playing");

    // The steps run in order against the same service, so each expectation depends on the state
    // the previous step left behind.
    struct Step {
        const char* what;
        std::function<void()> action;
        std::map<std::string, std::string> expected;  // property -> status text, "" = present
    };
    const Step steps[] = {
        {"pause",
         [&] { service->setPlaybackState(PlaybackState::paused); },
         {{"PlaybackStatus", "Paused"}}},
        {"pause again", [&] { service->setPlaybackState(PlaybackState::paused); }, {}},
        {"resume",
         [&] { service->setPlaybackState(PlaybackState::playing); },
         {{"PlaybackStatus", "Playing"}}},
        {"same information again", [&] { service->setNowPlayingInfo(kSeekable); }, {}},
        {"a channel that cannot seek",
         [&] { service->setNowPlayingInfo(kLive); },
         {{"Metadata", ""}, {"CanGoNext", ""}, {"CanGoPrevious", ""}, {"CanSeek", ""}}},
        {"same flags, other channel",
         [&] {
             service->setNowPlayingInfo(
                 {.title = "Plus", .artist = "Pelio", .itemId = "plus", .canSeek = false});
         },
         {{"Metadata", ""}}},
    };
    for (const auto& step : steps) {
        // Forgets the signals of earlier steps, so the count below belongs to this step alone.
        client->clearSignals();
        step.action();
        client->sync();
        // An empty expectation means no signal at all, not a signal with an empty dictionary.
        if (step.expected.empty()) {
            EXPECT_TRUE(client->changes().empty()) << step.what;
            continue;
        }
        ASSERT_EQ(client->changes().size(), 1u) << step.what;
        const auto& changed = client->changes()[0];
        // Comparing sizes as well as names catches extra properties. Going from kLive to Plus, for
        // example, leaves every flag as it was, so Metadata must be the single entry.
        EXPECT_EQ(changed.size(), step.expected.size()) << step.what;
        for (const auto& [name, text] : step.expected) {
            ASSERT_TRUE(changed.contains(name)) << step.what << ": " << name;
            if (!text.empty()) {
                EXPECT_EQ(variantString(changed.at(name)), text) << step.what;
            }
        }
    }

    auto metadata = client->playerProperty("Metadata");
    EXPECT_EQ(variantString(dictEntry(metadata, "xesam:title")), "Plus");
    // No duration was given, so the key must be absent rather than zero.
    EXPECT_FALSE(dictEntry(metadata, "mpris:length"));
    EXPECT_FALSE(variantBool(client->playerProperty("CanSeek")));
    EXPECT_EQ(variantString(client->playerProperty("PlaybackStatus")), "Playing");
}

// The id is an object path made from the application id, with dots turned into slashes, then Track
// and the item id. A character not allowed in a path becomes an underscore and its hex code: the
// slash in vltava/live is 0x2f, which gives vltava_2flive.
TEST_F(MprisServiceTest, TrackIdChangesWithTheChannel) {
    service->setNowPlayingInfo(kSeekable);
    auto first = variantString(dictEntry(client->playerProperty("Metadata"), "mpris:trackid"));
    service->setNowPlayingInfo(kLive);
    auto second = variantString(dictEntry(client->playerProperty("Metadata"), "mpris:trackid"));
    EXPECT_EQ(first, "/cz/pelio/PelioMenu/Track/dvojka");
    EXPECT_EQ(second, "/cz/pelio/PelioMenu/Track/vltava_2flive");
}

TEST_F(MprisServiceTest, MethodsReachTheirCommandsOnTheMainThread) {
    struct Case {
        const char* method;
        // A factory rather than a ready value, because g_variant_new returns a floating reference
        // that the call consumes. A null pointer stands for a method without arguments.
        GVariant* (*parameters)();
        RemoteCommandKind kind;
        // Seconds, and never negative; the direction is carried by the command kind. A Seek of
        // -15000000 microseconds is expected as skipBackward with 15.0.
        double interval;
    };
    // Stop shares the pause command with Pause. The 64-bit constants are needed because
    // g_variant_new takes variable arguments and reads a full gint64 for x.
    const Case cases[] = {
        {"Play", nullptr, RemoteCommandKind::play, 0},
        {"Pause", nullptr, RemoteCommandKind::pause, 0},
        {"PlayPause", nullptr, RemoteCommandKind::togglePlayPause, 0},
        {"Next", nullptr, RemoteCommandKind::nextTrack, 0},
        {"Previous", nullptr, RemoteCommandKind::previousTrack, 0},
        {"Stop", nullptr, RemoteCommandKind::pause, 0},
        {"Seek", [] { return g_variant_new("(x)", G_GINT64_CONSTANT(5000000)); },
         RemoteCommandKind::skipForward, 5.0},
        {"Seek", [] { return g_variant_new("(x)", G_GINT64_CONSTANT(-15000000)); },
         RemoteCommandKind::skipBackward, 15.0},
    };
    for (const auto& c : cases) {
        received.clear();
        auto reply = client->callPlayer(c.method, c.parameters ? c.parameters() : nullptr);
        EXPECT_TRUE(reply.ok()) << c.method << ": " << reply.errorMessage;
        // Exactly one event is required, so a call delivered twice fails here, and indexing the
        // first event below stays within bounds.
        ASSERT_EQ(received.size(), 1u) << c.method;
        EXPECT_EQ(received[0].command, c.kind) << c.method;
        EXPECT_DOUBLE_EQ(received[0].interval, c.interval) << c.method;
    }
    received.clear();
    EXPECT_TRUE(client->callPlayer("Seek", g_variant_new("(x)", G_GINT64_CONSTANT(0))).ok());
    EXPECT_TRUE(received.empty()) << "a zero offset asks for no movement";
    // Covers every event of the test, since handlerThreads is not cleared between cases.
    for (auto id : handlerThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

// A failing status, a throwing handler and an absent command centre must look the same to the
// client: the one command-failed error name. Where a handler refuses, the message also names the
// method.
TEST_F(MprisServiceTest, RefusedCommandsBecomeErrorReplies) {
    statuses[RemoteCommandKind::nextTrack] = RemoteCommandHandlerStatus::commandFailed;
    statuses[RemoteCommandKind::play] = RemoteCommandHandlerStatus::commandFailed;
    for (const char* method : {"Next", "Play"}) {
        auto reply = client->callPlayer(method);
        EXPECT_FALSE(reply.ok()) << method;
        EXPECT_EQ(reply.errorName, kMprisCommandFailedError) << method;
        EXPECT_NE(reply.errorMessage.find(method), std::string::npos) << reply.errorMessage;
    }
    // Previous has no entry in statuses, so its success shows that a refusal stays with its own
    // command.
    EXPECT_TRUE(client->callPlayer("Previous").ok());

    throwing = true;
    auto broken = client->callPlayer("Pause");
    EXPECT_EQ(broken.errorName, kMprisCommandFailedError) << "a throwing handler is a failure";

    Service<RemoteCommandCenter>::install(nullptr);
    auto noPlayer = client->callPlayer("PlayPause");
    EXPECT_EQ(noPlayer.errorName, kMprisCommandFailedError);
}

// The service asks the source on each read instead of keeping a copy, so changing the captured
// variable is enough to change the next answer. An empty optional reads as 0.
TEST_F(MprisServiceTest, PositionComesFromTheSourceAndJumpsAreSignalled) {
    std::optional<std::int64_t> position;
    service->setPositionSource([&] { return position; });
    EXPECT_EQ(variantInt64(client->playerProperty("Position")), 0) << "no stream yet";
    position = 42'500'000;
    EXPECT_EQ(variantInt64(client->playerProperty("Position")), 42'500'000);

    position = 27'500'000;
    // The signal carries the position the source gives at the jump, so the source has to hold the
    // new value before this call. Here that is 27500000 microseconds.
    service->positionDidJump();
    client->sync();
    EXPECT_EQ(client->seeked(), std::vector<std::int64_t>{27'500'000});
    EXPECT_TRUE(client->changes().empty()) << "Position is not announced as a property change";
}

// These calls are accepted without an error but have no effect, which the comparison with the
// state taken beforehand shows.
TEST_F(MprisServiceTest, UnofferedCallsAndWritesChangeNothing) {
    service->setNowPlayingInfo(kSeekable);
    service->setPlaybackState(PlaybackState::playing);
    auto before = client->playerProperty("Metadata");
    auto trackId = variantString(dictEntry(before, "mpris:trackid"));
    client->clearSignals();

    EXPECT_TRUE(client
                    ->callPlayer("SetPosition", g_variant_new("(ox)", "/some/other/track",
                                                              G_GINT64_CONSTANT(1000000)))
                    .ok());
    // The current track id is tried as well as a foreign one, so the call is not being ignored
    // merely because the track does not match.
    EXPECT_TRUE(client
                    ->callPlayer("SetPosition",
                                 g_variant_new("(ox)", trackId.c_str(), G_GINT64_CONSTANT(1000000)))
                    .ok());
    EXPECT_TRUE(client->callPlayer("OpenUri", g_variant_new("(s)", "file:///etc/passwd")).ok());
    EXPECT_TRUE(client->setPlayerProperty("Volume", g_variant_new_double(0.25)).ok());
    EXPECT_TRUE(client->setPlayerProperty("Rate", g_variant_new_double(1.0)).ok());
    client->sync();

    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(client->changes().empty());
    EXPECT_TRUE(client->seeked().empty());
    EXPECT_TRUE(g_variant_equal(before.get(), client->playerProperty("Metadata").get()));
    EXPECT_EQ(g_variant_get_double(client->playerProperty("Volume").get()), 1.0);
    EXPECT_EQ(g_variant_get_double(client->playerProperty("Rate").get()), 1.0);
    EXPECT_EQ(variantString(client->playerProperty("PlaybackStatus")), "Playing");
}

// Volume accepts 0.0 to 1.0 with both ends included, and Rate accepts 1.0 alone. An accepted value
// is acknowledged but not stored: after writing Volume 0.5 the property still reads 1.0.
TEST_F(MprisServiceTest, VolumeAndRateTakeOnlyValuesThatMakeSense) {
    struct Case {
        const char* property;
        double value;
        bool accepted;
    };
    // NaN compares false with everything, so a check that looks only for values below 0 or above 1
    // would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"Volume", 0.0, true},    {"Volume", 0.5, true},       {"Volume", 1.0, true},
        {"Volume", nan, false},   {"Volume", infinity, false}, {"Volume", -infinity, false},
        {"Volume", 1e308, false}, {"Volume", -0.1, false},     {"Volume", 1.5, false},
        {"Rate", 1.0, true},      {"Rate", nan, false},        {"Rate", 1e308, false},
        {"Rate", 0.0, false},     {"Rate", 2.0, false},        {"Rate", -1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " = " + std::to_string(c.value));
        auto reply = client->setPlayerProperty(c.property, g_variant_new_double(c.value));
        EXPECT_EQ(reply.ok(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(reply.errorName, "org.freedesktop.DBus.Error.InvalidArgs");
        }
        EXPECT_EQ(g_variant_get_double(client->playerProperty(c.property).get()), 1.0);
    }
    // A value of the wrong type must be refused too, not read as a number.
    EXPECT_FALSE(client->setPlayerProperty("Volume", g_variant_new_string("loud")).ok());
    client->sync();
    EXPECT_TRUE(client->changes().empty());
}

// No loop runs between start and the two setters, so the state is set before any client can ask
// for it. The first reads after the name appears must already show it.
TEST_F(MprisServiceTest, WhatIsPublishedBeforeTheNameIsOwnedIsThere) {
    client.reset();
    service.reset();
    service = MprisService::start(
        {.identity = "Pelio Menu", .quit = {}, .app = kApp, .connection = connection_});
    service->setNowPlayingInfo(kSeekable);
    service->setPlaybackState(PlaybackState::paused);
    client = std::make_unique<MprisTestClient>(service->busName());
    ASSERT_TRUE(client->waitForPlayer());
    EXPECT_EQ(variantString(client->playerProperty("PlaybackStatus")), "Paused");
    EXPECT_EQ(variantString(dictEntry(client->playerProperty("Metadata"), "xesam:title")),
              "Dvojka");
}

// The position source would answer 1, so a missing value below proves that the old service no
// longer replies.
TEST_F(MprisServiceTest, ClientsOfAServiceThatWentAwayGetAnErrorNotAHang) {
    service->setPositionSource([] { return std::optional<std::int64_t>(1); });
    service.reset();
    auto reply = client->callPlayer("PlayPause");
    EXPECT_FALSE(reply.ok());
    EXPECT_FALSE(client->playerProperty("Position"));
    EXPECT_TRUE(received.empty());
}

TEST_F(MprisServiceTest, PlayerctlListsReadsAndDrivesThePlayer) {
    // Starts at -1 so that a command that never reports its exit code cannot pass for success.
    int status = -1;
    auto players = testing::runCommand({"playerctl", "--list-all"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(players.find("pelio"), std::string::npos) << players;

    service->setNowPlayingInfo(kSeekable);
    service->setPlaybackState(PlaybackState::playing);
    auto title = testing::runCommand({"playerctl", "--player=pelio", "metadata", "xesam:title"});
    // playerctl ends its output with a newline, which is part of the comparison.
    EXPECT_EQ(title, "Dvojka\n");
    auto artist = testing::runCommand({"playerctl", "--player=pelio", "metadata", "artist"});
    EXPECT_EQ(artist, "Pelio\n");
    EXPECT_EQ(testing::runCommand({"playerctl", "--player=pelio", "status"}), "Playing\n");

    testing::runCommand({"playerctl", "--player=pelio", "play-pause"}, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].command, RemoteCommandKind::togglePlayPause);

    service->setPlaybackState(PlaybackState::paused);
    EXPECT_EQ(testing::runCommand({"playerctl", "--player=pelio", "status"}), "Paused\n");
}

// The entry point passes no connection: the service finds the session bus itself.
TEST(MprisServiceSessionBus, ServesOnTheSessionBusByDefault) {
    testing::PrivateSessionBus bus;
    // GIO's shared connection would end the process when the private bus stops.
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Holding this reference keeps the process-wide connection alive, so the service gets the same
    // object with the exit setting already changed.
    ASSERT_NE(shared, nullptr);
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    {
        auto service = MprisService::start({.identity = "Pelio Menu", .quit = {}, .app = kApp});
        service->setPlaybackState(PlaybackState::playing);
        // The name must be owned before the client makes its first read, since this test does not
        // call waitForPlayer.
        ASSERT_TRUE(testing::spinUntil([&] { return service->ownsName(); }));
        MprisTestClient client(service->busName());
        EXPECT_EQ(variantString(client.playerProperty("PlaybackStatus")), "Playing");
        service->setPlaybackState(PlaybackState::paused);
        client.sync();
        // One change, the pause: playing was set before this client had subscribed.
        ASSERT_EQ(client.changes().size(), 1u);
    }
    // Gives work left over from tearing down the client and service a turn of the loop before the
    // shared reference is dropped and the bus stops.
    testing::spinFor(std::chrono::milliseconds(50));
    g_object_unref(shared);
}

}  // namespace
}  // namespace kestrum::linux
