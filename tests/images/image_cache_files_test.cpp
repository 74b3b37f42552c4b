// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "core/images/image_cache_files.h"
#include "core/shell/app_identity.h"
#include "core/shell/host_system.h"
#include "platform/linux/files/linux_host_system.h"
#include "tests/support/scoped_environment.h"

namespace kestrum {
namespace {

using kestrum::testing::ScopedEnvironment;

// Checks the two halves of an image cache path: the file name made from a channel identifier, and
// the folder chosen from the environment, the host system and the application identity. The folder
// tests set their variables and services through scoped objects, so the expected paths do not
// depend on the machine that runs them.
TEST(ImageCacheFileName, KeepsEveryIdentifierInsideTheFolder) {
    // Letters, digits, underscore and hyphen stay; other bytes become a percent sign and two
    // uppercase hex digits, so the two UTF-8 bytes of "č" give %C4%8D. The percent sign is escaped
    // too, or "%2E" and "." would share a name. The explicit length 5 keeps the zero byte and the
    // x after it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"radiozurnal", "radiozurnal.png"},
        {"Radio_1-2", "Radio_1-2.png"},
        {"", "%.png"},
        {".", "%2E.png"},
        {"..", "%2E%2E.png"},
        {"../x", "%2E%2E%2Fx.png"},
        {"a/b", "a%2Fb.png"},
        {".hidden", "%2Ehidden.png"},
        {"/etc/passwd", "%2Fetc%2Fpasswd.png"},
        {"a b.c", "a%20b%2Ec.png"},
        {"%2E", "%252E.png"},
        {"č", "%C4%8D.png"},
        {std::string("nul\0x", 5), "nul%00x.png"},
    };
    std::set<std::string> names;
    for (const auto& [identifier, expected] : cases) {
        SCOPED_TRACE(identifier);
        const std::string name = imageCacheFileName(identifier);
        EXPECT_EQ(name, expected);
        EXPECT_EQ(name.find('/'), std::string::npos);
        // A bare ".png" for the empty identifier would fail here, which is why a lone percent sign
        // is expected for it.
        EXPECT_NE(name.front(), '.');
        names.insert(name);
    }
    EXPECT_EQ(names.size(), cases.size()) << "no two identifiers share a file";
}

TEST(ImageCacheDirectory, IsChannelImagesInTheApplicationsCacheFolder) {
    struct Case {
        const char* what;
        const char* xdgCacheHome;
        std::string applicationId;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"XDG cache folder", "/xdg/cache", "cz.example.Radio",
         "/xdg/cache/cz.example.Radio/ChannelImages"},
        {"no XDG cache folder", nullptr, "cz.example.Radio",
         "/home/tester/.cache/cz.example.Radio/ChannelImages"},
        {"a relative XDG cache folder is ignored", "relative/cache", "cz.example.Radio",
         "/home/tester/.cache/cz.example.Radio/ChannelImages"},
        {"no application id", "/xdg/cache", "", "/xdg/cache/Kestrum/ChannelImages"},
    };
    // Fixed because the rows without a usable XDG folder fall back to .cache under HOME.
    ScopedEnvironment home("HOME", "/home/tester");
    ScopedService<HostSystem> host(std::make_shared<linux::LinuxHostSystem>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment cache("XDG_CACHE_HOME", c.xdgCacheHome);
        // Lives for one iteration only, so no identity is installed when the check after the loop
        // runs.
        ScopedService<AppIdentity> identity(
            std::make_shared<AppIdentity>(AppIdentity{c.applicationId, "r", "1"}));
        EXPECT_EQ(defaultImageCacheDirectory(), c.expected);
    }
    ScopedEnvironment cache("XDG_CACHE_HOME", "/xdg/cache");
    EXPECT_EQ(defaultImageCacheDirectory(), "/xdg/cache/Kestrum/ChannelImages") << "no identity";
}

TEST(ImageCacheDirectory, WithoutAHostSystemThereIsNoFolder) {
    // Installing null takes the host system away; the answer must then be an empty string, not a
    // relative path.
    ScopedService<HostSystem> none(nullptr);
    EXPECT_EQ(defaultImageCacheDirectory(), "");
}

}  // namespace
}  // namespace kestrum
