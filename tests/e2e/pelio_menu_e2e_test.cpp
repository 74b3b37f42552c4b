// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/wait.h>

#include <filesystem>

#include "tests/e2e/desktop_harness.h"

namespace kestrum::testing {
namespace {

using PelioMenuEndToEnd = DesktopHarness;

// Flattens one menu level for comparison as a plain list. Only direct children are read, so
// submenu contents need their own checks, and a separator becomes "-" whatever its label holds.
std::vector<std::string> labels(const DbusmenuNode& node) {
    std::vector<std::string> out;
    for (const auto& child : node.children)
        out.push_back(child.type == "separator" ? "-" : child.label);
    return out;
}

TEST_F(PelioMenuEndToEnd, RegistersWithTheWholeChannelMenuAndQuits) {
    launch("pelio-menu", {});
    ASSERT_TRUE(waitForLabel("Radiožurnál"));
    // The layout is a snapshot, so it is taken only after a channel label has shown up.
    auto menu = layout();
    EXPECT_EQ(labels(menu.root),
              (std::vector<std::string>{
                  "Radiožurnál", "Dvojka", "Vltava", "Plus", "-", "Specialty Stations",
                  "Regional Stations", "-", "Sleep Timer", "Recently Played", "Save Last 5 Minutes",
                  "-", "Launch at Login", "Shortcuts", "Options", "-", "Quit"}));
    EXPECT_EQ(menu.root.find("Specialty Stations")->children.size(), 7u);
    EXPECT_EQ(menu.root.find("Regional Stations")->children.size(), 14u);
    EXPECT_EQ(menu.root.find("Regional Stations")->children.back().label, "Zlín");
    const auto* shortcuts = menu.root.find("Shortcuts");
    ASSERT_EQ(shortcuts->children.size(), 5u);
    for (const auto& slot : shortcuts->children) {
        SCOPED_TRACE(slot.label);
        // The 25 channels are the 4 at the top level, 7 specialty and 14 regional ones; the none
        // entry and the separator make 27.
        EXPECT_EQ(slot.children.size(), 27u) << "none, a separator and the 25 channels";
        // Entry 0 is the none choice, checked in each slot because no channel has been bound yet.
        EXPECT_EQ(slot.children[0].toggleState, 1);
    }
    EXPECT_EQ(shortcuts->children[4].label, "Ctrl+Alt+5: None");
    EXPECT_EQ(itemProperty("Title"), "Pelio Menu");

    click("Quit");
    // The process has to end through the menu click, so this wait comes before terminate(), which
    // then supplies the wait status.
    EXPECT_TRUE(spinUntil([&] { return !app_.running(); }, std::chrono::seconds(10)));
    int status = app_.terminate();
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first; death by
    // a signal fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PelioMenuEndToEnd, SpeaksTheUsersLanguage) {
    launch("pelio-menu", {}, "cs");
    EXPECT_TRUE(waitForLabel("Regionální stanice"));
    EXPECT_TRUE(waitForLabel("Spouštět po přihlášení"));
}

TEST_F(PelioMenuEndToEnd, WithoutItsCatalogsSpeaksEnglish) {
    // A copy of the program with no share/locale beside it, as when the catalogs are not installed.
    TemporaryDirectory prefix;
    // copy_file does not create missing parent folders.
    std::filesystem::create_directories(prefix.path() + "/bin");
    std::filesystem::copy_file(std::string(KESTRUM_BUILD_DIR) + "/bin/pelio-menu",
                               prefix.path() + "/bin/pelio-menu");
    // The language is still "cs", so English labels can only come from the fallback.
    launch(prefix.path() + "/bin/pelio-menu", {}, "cs");
    EXPECT_TRUE(waitForLabel("Regional Stations"));
    EXPECT_TRUE(waitForLabel("Launch at Login"));
}

TEST_F(PelioMenuEndToEnd, SecondInstanceLeavesTheFirstAlone) {
    launch("pelio-menu", {});
    // Starts at -1 so that an unset status cannot pass for a successful exit.
    int status = -1;
    run({std::string(KESTRUM_BUILD_DIR) + "/bin/pelio-menu"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(watcher_->registrations().size(), 1u);
    EXPECT_TRUE(app_.running());
}

}  // namespace
}  // namespace kestrum::testing
