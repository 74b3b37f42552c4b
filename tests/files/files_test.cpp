// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/files/atomic_file.h"
#include "platform/linux/files/ca_bundle.h"
#include "platform/linux/files/linux_host_system.h"
#include "platform/linux/files/system_version.h"
#include "platform/linux/files/xdg_folders.h"
#include "tests/support/desktop_env.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/unprivileged.h"

namespace kestrum::linux {
namespace {

using kestrum::testing::ScopedEnvironment;

// Checks the helpers that find folders, write files atomically and name the system. Tables of
// cases set environment variables or write small files, then compare what the helpers return;
// ScopedEnvironment and TemporaryDirectory confine each change to its scope. Some tests ask the
// real machine instead: they need a Debian-style certificate bundle, a password entry with a home
// folder and a Linux kernel. Write failures are provoked in an unprivileged run, because root
// passes over permission bits.
TEST(XdgFolders, FollowTheBaseDirectoryRules) {
    struct Case {
        const char* what;
        const char* home;
        const char* xdgConfigHome;
        const char* xdgCacheHome;
        const char* xdgStateHome;
        std::string config;
        std::string cache;
        std::string state;
    };
    const std::vector<Case> cases = {
        {"XDG folders", "/home/tester", "/xdg/config", "/xdg/cache", "/xdg/state", "/xdg/config",
         "/xdg/cache", "/xdg/state"},
        {"no XDG folders", "/home/tester", nullptr, nullptr, nullptr, "/home/tester/.config",
         "/home/tester/.cache", "/home/tester/.local/state"},
        {"relative XDG folders are ignored", "/home/tester", "config", "cache", "state",
         "/home/tester/.config", "/home/tester/.cache", "/home/tester/.local/state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment home("HOME", c.home);
        ScopedEnvironment config("XDG_CONFIG_HOME", c.xdgConfigHome);
        ScopedEnvironment cache("XDG_CACHE_HOME", c.xdgCacheHome);
        ScopedEnvironment state("XDG_STATE_HOME", c.xdgStateHome);
        EXPECT_EQ(xdgConfigHome(), c.config);
        EXPECT_EQ(xdgCacheHome(), c.cache);
        EXPECT_EQ(xdgStateHome(), c.state);
    }
}

TEST(XdgFolders, WithoutHomeTheUsersEntryInThePasswordDatabaseCounts) {
    // With this variable unset, xdgConfigHome() has to fall back to the home folder, which is what
    // the last check compares.
    ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
    // The cast gives both elements the same type; without it the list of nullptr and a string
    // literal would not compile.
    for (const char* home : {static_cast<const char*>(nullptr), "relative"}) {
        SCOPED_TRACE(home ? home : "unset");
        ScopedEnvironment unset("HOME", home);
        auto folder = homeFolder();
        ASSERT_FALSE(folder.empty()) << "the test user has a home folder";
        EXPECT_TRUE(folder.is_absolute());
        EXPECT_EQ(xdgConfigHome(), folder / ".config") << "never \"/.config\"";
    }
}

TEST(CABundle, IsTheSystemsBundleOnThisMachine) {
    // Debian keeps it in the first place looked at.
    EXPECT_EQ(systemCABundle(), "/etc/ssl/certs/ca-certificates.crt");
}

TEST(HostSystem, ReplacesFilesAtomicallyAndNamesTheSystem) {
    testing::TemporaryDirectory folder;
    LinuxHostSystem host;
    // The folder "new" does not exist yet, so replaceFile has to make it as well as the file.
    const std::string path = folder.path() + "/new/picture.png";
    // The zero byte in fifth place matters: code that took the content for a C string would write
    // only four bytes.
    const std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', 0, 1, 2};
    ASSERT_TRUE(host.replaceFile(path, bytes));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    std::vector<std::uint8_t> read((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() + "/new"),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
    // Nobody can make a folder directly in /proc, not even root, so this fails whoever runs the
    // test.
    EXPECT_FALSE(host.replaceFile("/proc/no-such-folder/picture.png", bytes));
    EXPECT_EQ(host.systemVersion(), systemVersionString());
}

TEST(AtomicFile, GivesTheFileTheAskedPermissions) {
    testing::TemporaryDirectory folder;
    for (unsigned permissions : {0600u, 0644u}) {
        // The number is printed in decimal, so 0600 gives file-384 and 0644 gives file-420: two
        // new files, neither inheriting the other's mode.
        const std::string path = folder.path() + "/file-" + std::to_string(permissions);
        ASSERT_TRUE(writeFileAtomically(path, "content", permissions));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file type, which st_mode also holds: 0100600 for a regular file
        // becomes 0600.
        EXPECT_EQ(info.st_mode & 0777, permissions);
    }
}

// A write that cannot be made names the step that failed: the folder that could not be
// made, not the missing folder the next step would then find.
TEST(AtomicFile, ReportsTheErrorOfTheStepThatFailed) {
    testing::TemporaryDirectory folder;
    const std::filesystem::path readOnly = folder.path() + "/read-only";
    std::filesystem::create_directory(readOnly);
    // Read and execute without write: the folder can be entered and listed, but nothing can be
    // added to it.
    std::filesystem::permissions(
        readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // A regular file used as a folder in the third case, which gives "Not a directory" rather than
    // a permission error.
    std::ofstream(folder.path() + "/a-file") << "x";
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string failure;
    };
    const Case cases[] = {
        {"a folder that cannot be made", readOnly / "app" / "defaults.json", "Permission denied"},
        {"a file in a read-only folder", readOnly / "defaults.json", "Permission denied"},
        {"a file where the folder goes", folder.path() + "/a-file/defaults.json",
         "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure = kestrum::testing::runUnprivileged(
            [&] {
                std::string why;
                // Success comes back as "written", which matches no expected failure, so a write
                // that went through fails the comparison.
                return writeFileAtomically(c.path, "{}", 0600, &why) ? std::string("written") : why;
            },
            {folder.path()});
        EXPECT_EQ(failure, c.failure);
    }
}

TEST(SystemVersion, ReadsPrettyNameFromOSRelease) {
    testing::TemporaryDirectory folder;
    struct Case {
        std::string content;
        std::string expected;
    };
    // The expected values are what a shell would read. The fourth file holds "Say \"hi\" \$5" in
    // double quotes, and each backslash before a quote or dollar sign goes away, leaving Say "hi"
    // $5. A file without PRETTY_NAME gives an empty string, with no fallback to NAME.
    const std::vector<Case> cases = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single Quoted 1.0'\n", "Single Quoted 1.0"},
        {"PRETTY_NAME=Unquoted\n", "Unquoted"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$5\"\n", "Say \"hi\" $5"},
        {"NAME=Nothing pretty\n", ""},
    };
    const std::string path = folder.path() + "/os-release";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the next line reads it. Opening it truncates what the previous case wrote.
        std::ofstream(path) << c.content;
        EXPECT_EQ(prettyNameFromOSRelease(path), c.expected);
    }
    EXPECT_EQ(prettyNameFromOSRelease(folder.path() + "/missing"), "");
    EXPECT_FALSE(systemVersionString().empty());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(kernelRelease().rfind("Linux ", 0), 0u);
}

}  // namespace
}  // namespace kestrum::linux
