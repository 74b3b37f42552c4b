// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/desktop_harness.h"
#include "tests/e2e/x11_grab_probe.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/support/global_shortcuts_backend_double.h"
#include "tests/support/live_stream_audio.h"
#include "tests/support/live_stream_fixture.h"

namespace kestrum::testing {
namespace {
namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(20);
constexpr const char* kUnavailable = "Global shortcuts are unavailable on this desktop";
constexpr const char* kUnassigned = "The desktop has not assigned keys to these shortcuts";

// Kestrum Stations in a Wayland session whose desktop portal is the real
// xdg-desktop-portal frontend, with the test playing the desktop's shortcut backend.
class PortalShortcuts : public DesktopHarness {
  protected:
    void SetUp() override {
        DesktopHarness::SetUp();
        std::ofstream(configHome() + "/stations.json")
            << R"({"appName": "Loopback Radio", "broadcaster": "Loopback FM", "flag": "🇨🇿",
                   "channels": [
                     {"id": "alpha", "name": "Alpha", "url": ")"
            << stream_.url("/a.mp3") << R"("},
                     {"id": "beta", "name": "Beta", "url": ")"
            << stream_.url("/b.mp3") << R"("}]})";
        backend_ = std::make_unique<GlobalShortcutsBackendDouble>(bus_->address());
        ASSERT_TRUE(backend_->start());
    }

    // The portal goes first, while its bus still runs, so that it can stop the document
    // portal it started and see its mount gone.
    void TearDown() override {
        frontend_.reset();
        DesktopHarness::TearDown();
        backend_.reset();
    }

    void startPortal(bool withGlobalShortcuts) {
        frontend_ = std::make_unique<PortalFrontend>(withGlobalShortcuts);
        ASSERT_TRUE(frontend_->start(panel_)) << "xdg-desktop-portal did not start";
    }

    void launchInWayland(const std::vector<std::string>& extraEnv = {},
                         const std::string& language = "en") {
        fs::create_directories(pcm_.path());
        std::vector<std::string> env = {"XDG_SESSION_TYPE=wayland"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        launch("kestrum-stations",
               {"--audio-output=pcm:" + pcm_.path(), configHome() + "/stations.json"}, language,
               env);
    }

    // Waits for a binding that satisfies the predicate; the newest one after that.
    bool waitForBinding(
        const std::function<bool(const std::vector<GlobalShortcutsBackendDouble::Shortcut>&)>& ok) {
        return spinUntil(
            [&] { return !backend_->bindings().empty() && ok(backend_->bindings().back()); },
            kPatience);
    }

    DbusmenuNode shortcutsMenu() {
        auto menu = layout();
        const auto* found = menu.root.find("Shortcuts");
        return found ? *found : DbusmenuNode{};
    }

    bool waitForFirstShortcutsLine(const std::string& label) {
        return spinUntil(
            [&] {
                auto menu = shortcutsMenu();
                return !menu.children.empty() && menu.children.front().label == label;
            },
            kPatience);
    }

    LiveStreamFixture stream_;
    TemporaryDirectory pcm_;
    std::unique_ptr<GlobalShortcutsBackendDouble> backend_;
    std::unique_ptr<PortalFrontend> frontend_;
};

using Shortcuts = std::vector<GlobalShortcutsBackendDouble::Shortcut>;

TEST_F(PortalShortcuts, BindsFiveSlotsAndPlaysTheChannelOfAnActivatedOne) {
    startPortal(true);
    launchInWayland();
    ASSERT_TRUE(waitForBinding([](const Shortcuts& s) { return s.size() == 5; }));
    const auto& bound = backend_->bindings().back();
    for (int slot = 0; slot < 5; ++slot) {
        std::string n = std::to_string(slot + 1);
        EXPECT_EQ(bound[slot].id, "slot-" + n);
        EXPECT_EQ(bound[slot].preferredTrigger, "CTRL+ALT+" + n);
        EXPECT_EQ(bound[slot].description, "Shortcut " + n + " (no channel)");
    }
    // The triggers the desktop reported name the slots.
    ASSERT_TRUE(waitForLabel("Ctrl+Alt+2: None"));

    // Binding a channel in the menu re-binds the descriptions in the same session.
    auto menu = layout();
    auto slot = menu.root.find("Ctrl+Alt+2: None");
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(sendDbusmenuEvent(panel_, itemBusName_, menuPath_, slot->find("Beta")->id, "clicked"),
              "");
    ASSERT_TRUE(waitForBinding(
        [](const Shortcuts& s) { return s.size() == 5 && s[1].description == "Play Beta"; }));
    EXPECT_EQ(backend_->bindings().back()[0].description, "Shortcut 1 (no channel)");
    EXPECT_EQ(backend_->sessions().size(), 1u) << "one session for the whole run";

    backend_->press("slot-2");
    std::vector<std::int16_t> samples;
    spinUntil(
        [&] { return (samples = readPcmSamples(pcm_.path() + "/player-1.pcm")).size() > 44100; },
        kPatience);
    ASSERT_GT(samples.size(), 44100u) << "no audio after the portal's Activated";
    EXPECT_EQ(strongestTone(samples, {LiveStreamFixture::kToneA, LiveStreamFixture::kToneB}),
              LiveStreamFixture::kToneB);
    EXPECT_TRUE(waitForCheck("Beta", true));

    // The user picks other keys in the desktop's settings: the menu shows them.
    backend_->chosenTriggers["slot-2"] = "Meta+F9";
    backend_->announceTriggers();
    EXPECT_TRUE(waitForLabel("Meta+F9: Beta"));
    EXPECT_EQ(shortcutsMenu().find(kUnavailable), nullptr);
}

TEST_F(PortalShortcuts, ADesktopThatBindsNothingLeavesTheSlotsWithoutKeys) {
    backend_->bindsNothing = true;
    startPortal(true);
    launchInWayland();
    ASSERT_TRUE(waitForBinding([](const Shortcuts& s) { return s.size() == 5; }));
    ASSERT_TRUE(waitForFirstShortcutsLine(kUnassigned));
    auto menu = shortcutsMenu();
    EXPECT_FALSE(menu.children.front().enabled);
    // The line, a separator, then the five slots by number, still offering the channels.
    ASSERT_EQ(menu.children.size(), 7u);
    EXPECT_EQ(menu.children[1].type, "separator");
    EXPECT_EQ(menu.children[2].label, "Slot 1: None");
    EXPECT_EQ(menu.children[6].label, "Slot 5: None");
    EXPECT_NE(menu.children[3].find("Beta"), nullptr);

    // The user gives them keys in the desktop's settings later on.
    backend_->chosenTriggers["slot-2"] = "Meta+F9";
    backend_->announceTriggers();
    EXPECT_TRUE(waitForLabel("Meta+F9: None"));
    EXPECT_EQ(shortcutsMenu().find(kUnassigned), nullptr);
}

TEST_F(PortalShortcuts, TheMenuNeverWaitsForTheDesktopsAnswer) {
    backend_->holdSession = true;
    startPortal(true);
    launchInWayland();
    ASSERT_TRUE(spinUntil([&] { return backend_->sessionHeld(); }, kPatience));
    click("Alpha");
    EXPECT_TRUE(waitForCheck("Alpha", true)) << "the menu plays while the desktop is asked";
    EXPECT_EQ(shortcutsMenu().find(kUnavailable), nullptr);

    backend_->answerSession();
    ASSERT_TRUE(waitForBinding([](const Shortcuts& s) { return s.size() == 5; }));
    EXPECT_TRUE(waitForLabel("Ctrl+Alt+1: None"));
}

TEST_F(PortalShortcuts, ARefusedRebindingKeepsTheKeysBoundBefore) {
    backend_->bindOnce = true;
    startPortal(true);
    launchInWayland();
    ASSERT_TRUE(waitForLabel("Ctrl+Alt+2: None"));
    // The session's one binding first: a choice made before it would only be folded into it.
    ASSERT_TRUE(waitForBinding([](const Shortcuts& s) { return s.size() == 5; }));
    auto menu = layout();
    auto slot = menu.root.find("Ctrl+Alt+2: None");
    ASSERT_EQ(sendDbusmenuEvent(panel_, itemBusName_, menuPath_, slot->find("Beta")->id, "clicked"),
              "");
    // The rebinding is asked for and refused.
    ASSERT_TRUE(waitForBinding(
        [](const Shortcuts& s) { return s.size() == 5 && s[1].description == "Play Beta"; }));
    ASSERT_GE(backend_->bindings().size(), 2u);
    ASSERT_TRUE(waitForLabel("Ctrl+Alt+2: Beta"));

    backend_->press("slot-2");
    EXPECT_TRUE(waitForCheck("Beta", true));
    EXPECT_EQ(shortcutsMenu().find(kUnavailable), nullptr);
}

TEST_F(PortalShortcuts, WaylandWithoutPortalShortcutsFallsBackToX11Grabs) {
    startPortal(false);
    launchInWayland();
    // The grab follows the portal's "no"; until the combination is taken, a press would
    // go nowhere.
    ASSERT_TRUE(spinUntil([&] { return ctrlAltDigitHeldByAnotherClient(2); }, kPatience));
    auto menu = layout();
    const auto* shortcuts = menu.root.find("Shortcuts");
    ASSERT_NE(shortcuts, nullptr);
    ASSERT_EQ(shortcuts->children.size(), 5u) << "no unavailable line";
    ASSERT_EQ(sendDbusmenuEvent(panel_, itemBusName_, menuPath_,
                                shortcuts->children[1].find("Beta")->id, "clicked"),
              "");
    ASSERT_TRUE(spinUntil(
        [&] { return shortcutsMenu().children[1].label.find("Beta") != std::string::npos; },
        kPatience));
    int status = -1;
    run({"xdotool", "key", "ctrl+alt+2"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(waitForCheck("Beta", true));
    EXPECT_TRUE(backend_->bindings().empty());
}

// Where no route to global shortcuts works, the submenu says so in its first line and
// still offers the bindings.
struct Unavailable {
    const char* name;
    bool portalOffersShortcuts;
    unsigned createResponse;
    std::vector<std::string> env;
};

void PrintTo(const Unavailable& c, std::ostream* out) {
    *out << c.name;
}

class PortalShortcutsUnavailable : public PortalShortcuts,
                                   public ::testing::WithParamInterface<Unavailable> {};

TEST_P(PortalShortcutsUnavailable, SubmenuSaysSoAndKeepsTheBindings) {
    backend_->createResponse = GetParam().createResponse;
    startPortal(GetParam().portalOffersShortcuts);
    launchInWayland(GetParam().env);
    ASSERT_TRUE(spinUntil(
        [&] {
            auto menu = shortcutsMenu();
            return !menu.children.empty() && menu.children.front().label == kUnavailable;
        },
        kPatience));
    auto menu = shortcutsMenu();
    EXPECT_FALSE(menu.children.front().enabled);
    // The line, a separator, then the five slots as ever.
    ASSERT_EQ(menu.children.size(), 7u);
    EXPECT_EQ(menu.children[1].type, "separator");
    EXPECT_NE(menu.children[2].label.find("1: None"), std::string::npos);
    EXPECT_NE(menu.children[2].find("Alpha"), nullptr);
    EXPECT_TRUE(backend_->bindings().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalShortcutsUnavailable,
    ::testing::Values(
        // The user cancelled the portal's request, with an X display at hand: a Wayland
        // session's X11 grabs would only see X clients, so no fallback.
        Unavailable{"SessionRefused", true, 1, {}}, Unavailable{"SessionFailed", true, 2, {}},
        Unavailable{"NoPortalShortcutsNorXDisplay", false, 0, {"DISPLAY="}}),
    [](const auto& info) { return std::string(info.param.name); });

// A later start asks the desktop what it bound instead of offering the same slots again,
// unless the desktop forgot them or the slots are not the same.
struct SecondStart {
    const char* name;
    bool bindsNothing;
    bool forgetsWithSession;
    const char* secondLanguage;
    std::size_t bindings;  // over both starts
    int listings;
    // What the menu shows once the desktop has answered the second start.
    const char* answered;
};

void PrintTo(const SecondStart& c, std::ostream* out) {
    *out << c.name;
}

class PortalShortcutsSecondStart : public PortalShortcuts,
                                   public ::testing::WithParamInterface<SecondStart> {};

TEST_P(PortalShortcutsSecondStart, OffersTheSlotsOncePerSet) {
    const auto& c = GetParam();
    backend_->bindsNothing = c.bindsNothing;
    backend_->forgetsWithSession = c.forgetsWithSession;
    startPortal(true);
    launchInWayland();
    ASSERT_TRUE(waitForBinding([](const Shortcuts& s) { return s.size() == 5; }));
    ASSERT_TRUE(c.bindsNothing ? waitForFirstShortcutsLine(kUnassigned)
                               : waitForLabel("Ctrl+Alt+1: None"));
    app_.terminate();

    launchInWayland({}, c.secondLanguage);
    ASSERT_TRUE(c.bindsNothing ? waitForFirstShortcutsLine(c.answered) : waitForLabel(c.answered));
    EXPECT_EQ(backend_->bindings().size(), c.bindings);
    EXPECT_EQ(backend_->listings(), c.listings);
    EXPECT_EQ(backend_->sessions().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalShortcutsSecondStart,
    ::testing::Values(
        SecondStart{"DesktopKeepsTheKeys", false, false, "en", 1, 1, "Ctrl+Alt+1: None"},
        SecondStart{"DesktopBindsNothing", true, false, "en", 1, 1, kUnassigned},
        // Binding them again asks nobody there.
        SecondStart{"DesktopForgetsThemWithTheSession", false, true, "en", 2, 1,
                    "Ctrl+Alt+1: None"},
        // The descriptions the desktop shows changed with the language.
        SecondStart{"TheSlotsChanged", false, false, "cs", 2, 0, "Ctrl+Alt+1: Žádná"}),
    [](const auto& info) { return std::string(info.param.name); });

// The desktop portal has the bus start xdg-document-portal, which mounts a FUSE file
// system: in the bus's own runtime folder, never in the user's ~/.cache/doc, and ending the
// bus stops it and leaves neither the mount nor the folder behind.
TEST(DocumentPortal, MountsInTheBusFolderAndEndsWithTheBus) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no FUSE here";
    std::string mount, runtime;
    {
        PrivateSessionBus bus;
        GDBusConnection* observer = openBusConnection(bus.address());
        ASSERT_NE(observer, nullptr);
        mount = bus.documentPortalMount();
        runtime = bus.runtimeDir();
        {
            PortalFrontend frontend(false);
            ASSERT_TRUE(frontend.start(observer));
            EXPECT_TRUE(spinUntil([&] { return isMountPoint(mount); }, kPatience))
                << "the document portal did not mount in " << mount;
        }
        g_dbus_connection_close_sync(observer, nullptr, nullptr);
        g_object_unref(observer);
    }
    EXPECT_FALSE(isMountPoint(mount));
    EXPECT_FALSE(fs::exists(runtime));
}

}  // namespace
}  // namespace kestrum::testing
