// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/shell/radio_config.h"

namespace kestrum {
namespace {

// A configuration that relies on every default the contract offers.
struct PlainChannel {
    std::string id;
    std::string name;
    std::string url;
    // There is no supportsSeek member here, so the free function has to answer with its default,
    // true.
    std::string streamURL() const { return url; }
};

struct PlainConfig {
    using Channel = PlainChannel;
    std::string appName = "Plain";
    std::string broadcasterName = "Plain Radio";
    std::string flagEmoji = "🏳";
    // The concept needs only the signature, and no test here calls it.
    std::vector<PlainChannel> loadChannels() const { throw std::runtime_error("offline"); }
    std::vector<MenuSection<PlainChannel>> menuSections(
        const std::vector<PlainChannel>& channels) const {
        // One section without a title holds the whole list.
        return {{std::nullopt, channels}};
    }
};

// Inherits the rest and adds the optional member, which has to win over the default.
struct SeekFlagChannel : PlainChannel {
    bool seekable = false;
    bool supportsSeek() const { return seekable; }
};

// Its own resolver replaces the default, which hands back streamURL() unchanged.
struct RewritingConfig : PlainConfig {
    std::string resolveStreamURL(const PlainChannel& channel) const { return channel.url + "?hq"; }
};

// Checked while compiling, so a broken contract stops the build before a test runs.
static_assert(RadioChannel<PlainChannel>);
static_assert(RadioAppConfig<PlainConfig>);
static_assert(RadioAppConfig<RewritingConfig>);
// Shows that the concept does turn types away.
static_assert(!RadioChannel<int>);

TEST(ConfigurationContract, DefaultsFillMissingMembers) {
    PlainChannel channel{"a", "A", "https://example.test/a.mp3"};
    EXPECT_TRUE(supportsSeek(channel));
    EXPECT_EQ(resolveStreamURL(PlainConfig{}, channel), "https://example.test/a.mp3");

    SeekFlagChannel fixed;
    EXPECT_FALSE(supportsSeek(fixed));
    EXPECT_EQ(resolveStreamURL(RewritingConfig{}, channel), "https://example.test/a.mp3?hq");
}

}  // namespace
}  // namespace kestrum
