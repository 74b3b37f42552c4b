// SPDX-License-Identifier: GPL-3.0-or-later
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace kestrum::testing {
namespace {

struct CommandLineCase {
    const char* name;
    std::vector<std::string> argv;
    int exitStatus;
    // Each must appear in the named stream; the other stream must stay empty.
    std::vector<std::string> stdoutHas;
    std::vector<std::string> stderrHas;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// The programs run without a session bus or display: a program that went on to start
// the player would end with 1 ("no D-Bus session bus") instead of the status expected here.
TEST_P(CommandLine, AnswersAndEndsWithItsStatus) {
    const auto& c = GetParam();
    std::vector<std::string> argv = c.argv;
    argv[0] = std::string(KESTRUM_BUILD_DIR) + "/bin/" + argv[0];
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const char* env[] = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus", "LANG=C.UTF-8",
                         "HOME=/nonexistent", nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, args.data(), const_cast<char**>(env), G_SPAWN_DEFAULT,
                             nullptr, nullptr, &out, &err, &wait, &error))
        << (error ? error->message : "");
    std::string stdoutText = out, stderrText = err;
    g_free(out);
    g_free(err);

    ASSERT_TRUE(WIFEXITED(wait)) << stderrText;
    EXPECT_EQ(WEXITSTATUS(wait), c.exitStatus) << stderrText;
    for (const auto& text : c.stdoutHas)
        EXPECT_NE(stdoutText.find(text), std::string::npos) << text;
    for (const auto& text : c.stderrHas)
        EXPECT_NE(stderrText.find(text), std::string::npos) << text;
    if (c.stdoutHas.empty()) {
        EXPECT_EQ(stdoutText, "");
    }
    if (c.stderrHas.empty()) {
        EXPECT_EQ(stderrText, "");
    }
}

const std::string kVersion = KESTRUM_VERSION;

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, CommandLine,
    ::testing::Values(
        CommandLineCase{
            "PelioHelp", {"pelio-menu", "--help"}, 0, {"Usage:", "--version", "pelio-menu(1)"}, {}},
        CommandLineCase{"PelioShortHelp", {"pelio-menu", "-h"}, 0, {"Usage:"}, {}},
        CommandLineCase{
            "PelioVersion", {"pelio-menu", "--version"}, 0, {"pelio-menu " + kVersion + "\n"}, {}},
        CommandLineCase{
            "PelioUnknownOption", {"pelio-menu", "--volume=11"}, 2, {}, {"--volume", "Usage:"}},
        CommandLineCase{"PelioStrayArgument",
                        {"pelio-menu", "stations.json"},
                        2,
                        {},
                        {"stations.json", "Usage:"}},
        CommandLineCase{"StationsHelp",
                        {"kestrum-stations", "--help"},
                        0,
                        {"STATIONS.json", "--audio-output", "\"channels\""},
                        {}},
        CommandLineCase{"StationsVersion",
                        {"kestrum-stations", "--version"},
                        0,
                        {"kestrum-stations " + kVersion + "\n"},
                        {}},
        CommandLineCase{"StationsUnknownOption",
                        {"kestrum-stations", "--shuffle", "list.json"},
                        2,
                        {},
                        {"--shuffle", "Usage:"}},
        CommandLineCase{"StationsWithoutList",
                        {"kestrum-stations"},
                        2,
                        {},
                        {"STATIONS.json is missing", "Usage:"}},
        CommandLineCase{"StationsTwoLists",
                        {"kestrum-stations", "a.json", "b.json"},
                        2,
                        {},
                        {"b.json", "Usage:"}},
        CommandLineCase{"StationsBadAudioOutput",
                        {"kestrum-stations", "--audio-output=speakers", "list.json"},
                        2,
                        {},
                        {"speakers"}},
        // Past the command line, the program goes on to look for its session bus.
        CommandLineCase{"StationsValidLineStarts",
                        {"kestrum-stations", "--audio-output=null", "--", "list.json"},
                        1,
                        {},
                        {"no D-Bus session bus"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrum::testing
