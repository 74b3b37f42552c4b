// SPDX-License-Identifier: GPL-3.0-or-later
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/autostart/xdg_autostart.h"
#include "tests/support/desktop_env.h"

namespace kestrum::linux {
namespace {
namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AutostartTest : public ::testing::Test {
  protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }
    kestrum::testing::TemporaryDirectory config;
};

TEST_F(AutostartTest, RegisterUnregisterAndHiddenEntries) {
    XdgAutostartLoginItem item("org.example.Radio", "Radio", {"/usr/bin/true"});
    EXPECT_EQ(item.status(), 0);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.entryPath(), config.path() + "/autostart/org.example.Radio.desktop");
    EXPECT_EQ(item.status(), 1);
    ASSERT_TRUE(item.unregisterItem());
    EXPECT_EQ(item.status(), 0);
    EXPECT_FALSE(item.unregisterItem()) << "nothing left to remove is reported";

    // A desktop's session settings switch an entry off with Hidden=true.
    fs::create_directories(config.path() + "/autostart");
    std::ofstream(item.entryPath())
        << "[Desktop Entry]\nType=Application\nExec=true\nHidden=true\n";
    EXPECT_EQ(item.status(), 0);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), 1);
}

TEST_F(AutostartTest, RefusedWriteIsReportedAndLeavesNothing) {
    // A file where the folder should be refuses every write, also for root.
    std::ofstream(config.path() + "/autostart") << "not a folder";
    XdgAutostartLoginItem item("org.example.Radio", "Radio", {"/usr/bin/true"});
    EXPECT_FALSE(item.registerItem());
    EXPECT_EQ(item.status(), 0);
}

// The entry must start the program even from a path with spaces, quotes, "%", "$" and
// a backslash: the desktop launches it through its own Exec parser (GIO's here).
TEST_F(AutostartTest, ExecLineSurvivesAwkwardPaths) {
    kestrum::testing::TemporaryDirectory bin;
    std::string dir = bin.path() + "/My \"Radio\" 100% $HOME `x` back\\slash";
    fs::create_directories(dir);
    std::string program = dir + "/start radio.sh";
    std::string output = bin.path() + "/argv.txt";
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                           << output << "'\n";
    fs::permissions(program, fs::perms::owner_all);

    std::vector<std::string> command = {program, "stations file.json", "50%", "it's"};
    XdgAutostartLoginItem item("org.example.Radio", "Radio", command);
    ASSERT_TRUE(item.registerItem());

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(item.entryPath().c_str());
    ASSERT_NE(info, nullptr) << readAll(item.entryPath());
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
        << (error ? error->message : "") << "\n"
        << readAll(item.entryPath());
    g_object_unref(info);

    ASSERT_TRUE(kestrum::testing::spinUntil([&] { return readAll(output).size() > 0; },
                                            std::chrono::seconds(10)));
    kestrum::testing::spinUntil(
        [&] { return readAll(output) == "stations file.json\n50%\nit's\n"; },
        std::chrono::seconds(2));
    EXPECT_EQ(readAll(output), "stations file.json\n50%\nit's\n");
}

// The entry names its program in TryExec: once the program is gone (uninstalled, its
// build folder removed) the desktop ignores the entry rather than fail at every login.
TEST_F(AutostartTest, EntryOfAProgramThatIsGoneIsIgnored) {
    kestrum::testing::TemporaryDirectory bin;
    std::string program = bin.path() + "/radio";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
    XdgAutostartLoginItem item("org.example.Radio", "Radio", {program, "--flag"});
    ASSERT_TRUE(item.registerItem());
    EXPECT_NE(readAll(item.entryPath()).find("\nTryExec=" + program + "\n"), std::string::npos)
        << readAll(item.entryPath());

    GDesktopAppInfo* present = g_desktop_app_info_new_from_filename(item.entryPath().c_str());
    EXPECT_NE(present, nullptr) << readAll(item.entryPath());
    if (present) g_object_unref(present);

    fs::remove(program);
    EXPECT_EQ(g_desktop_app_info_new_from_filename(item.entryPath().c_str()), nullptr)
        << "GIO, as session managers do, skips an entry whose TryExec is missing";
}

}  // namespace
}  // namespace kestrum::linux
