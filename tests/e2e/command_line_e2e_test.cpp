// SPDX-License-Identifier: GPL-3.0-or-later
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace kestrum::testing {
namespace {

// Runs the two built programs as child processes and checks how they answer their command line.
// Each case gives the arguments, the exit status and pieces of text to find in stdout or stderr;
// the test body builds the argument and environment arrays, runs the program to its end and
// compares. Help and version end with 0, a rejected command line with 2, and an accepted one with
// 1, because no session bus can be reached.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> argv;
    int exitStatus;
    // Each must appear in the named stream; the other stream must stay empty.
    std::vector<std::string> stdoutHas;
    std::vector<std::string> stderrHas;
    // Added to the environment, e.g. a language.
    std::vector<std::string> env = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandLineCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// The programs run without a session bus or display: a program that went on to start
// the player would end with 1 ("no D-Bus session bus") instead of the status expected here.
TEST_P(CommandLine, AnswersAndEndsWithItsStatus) {
    const auto& c = GetParam();
    // A copy, because the parameter is const while the program name is rewritten and the spawn
    // call wants mutable char pointers.
    std::vector<std::string> argv = c.argv;
    // "pelio-menu" becomes the build folder's bin/pelio-menu, so an installed copy is not run by
    // mistake.
    argv[0] = std::string(KESTRUM_BUILD_DIR) + "/bin/" + argv[0];
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which must not change or go away before the
    // program has ended. The array has to end with a null pointer.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // This replaces the parent's environment instead of adding to it, so the developer's DISPLAY,
    // language and home folder cannot change the outcome.
    std::vector<std::string> environment = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
                                            "LANG=C.UTF-8", "HOME=/nonexistent"};
    // Has to come before the pointers are taken: growing the vector may move its strings and leave
    // earlier pointers dangling.
    environment.insert(environment.end(), c.env.begin(), c.env.end());
    std::vector<char*> env;
    for (auto& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait = 0;
    GError* error = nullptr;
    // Succeeds whenever the program could be started and waited for, whatever its exit status,
    // which arrives in wait. It is fatal because out and err are not filled in after a failure,
    // and the strings below are built from them.
    ASSERT_TRUE(g_spawn_sync(nullptr, args.data(), env.data(), G_SPAWN_DEFAULT, nullptr, nullptr,
                             &out, &err, &wait, &error))
        << (error ? error->message : "");
    std::string stdoutText = out, stderrText = err;
    g_free(out);
    g_free(err);

    // wait holds the raw wait status, not the exit code: on Linux an exit with 2 arrives as 512. A
    // program killed by a signal has no exit code, so that is ruled out before WEXITSTATUS is
    // used.
    ASSERT_TRUE(WIFEXITED(wait)) << stderrText;
    EXPECT_EQ(WEXITSTATUS(wait), c.exitStatus) << stderrText;
    for (const auto& text : c.stdoutHas)
        EXPECT_NE(stdoutText.find(text), std::string::npos) << text;
    for (const auto& text : c.stderrHas)
        EXPECT_NE(stderrText.find(text), std::string::npos) << text;
    // An empty list is a check of its own: help text must not leak into stderr, nor an error
    // message into stdout.
    if (c.stdoutHas.empty()) {
        EXPECT_EQ(stdoutText, "");
    }
    if (c.stderrHas.empty()) {
        EXPECT_EQ(stderrText, "");
    }
}

// A std::string, so the expected texts below can be joined with +, and taken from the build, so a
// new version needs no change here.
const std::string kVersion = KESTRUM_VERSION;

// The lambda at the end turns each case's name into the last part of the test's name, as in
// BothPrograms/CommandLine.AnswersAndEndsWithItsStatus/PelioHelp. Names must therefore be unique
// and made of letters, digits and underscores. A case that leaves out the last member adds nothing
// to the environment.
INSTANTIATE_TEST_SUITE_P(
    BothPrograms, CommandLine,
    ::testing::Values(
        CommandLineCase{"PelioHelp",
                        {"pelio-menu", "--help"},
                        0,
                        {"Usage:", "--version", "pelio-menu(1)", "Report bugs at https://"},
                        {}},
        CommandLineCase{"PelioShortHelp", {"pelio-menu", "-h"}, 0, {"Usage:"}, {}},
        // The user's language answers --help from the catalogs, as it does the menu.
        CommandLineCase{"PelioHelpInCzech",
                        {"pelio-menu", "--help"},
                        0,
                        {"Živé stanice Českého rozhlasu", "Zobrazit verzi a skončit",
                         "Chyby hlaste na https://"},
                        {},
                        {"LANGUAGE=cs"}},
        CommandLineCase{
            "PelioVersion",
            {"pelio-menu", "--version"},
            0,
            {"pelio-menu " + kVersion + "\nCopyright (C) ",
             "\nLicense GPL-3.0-or-later: GNU GPL version 3 or later", "There is NO WARRANTY"},
            {}},
        // GLib's parser would take "--version=3" as "--version".
        CommandLineCase{"PelioVersionWithAValue",
                        {"pelio-menu", "--version=3"},
                        2,
                        {},
                        {"--version takes no value", "Usage:"}},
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
                        {"STATIONS.json", "--audio-output", "\"channels\"", "Report bugs at "},
                        {}},
        CommandLineCase{"StationsHelpInCzech",
                        {"kestrum-stations", "--help"},
                        0,
                        {"pcm:SLOŽKA", "\"channels\"", "Chyby hlaste na "},
                        {},
                        {"LANGUAGE=cs"}},
        CommandLineCase{"StationsHelpWithAValue",
                        {"kestrum-stations", "--help=yes", "list.json"},
                        2,
                        {},
                        {"--help takes no value"}},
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
