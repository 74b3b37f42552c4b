// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <thread>

#include "core/analytics/analytics.h"
#include "core/shell/app_identity.h"
#include "core/shell/service.h"
#include "tests/support/desktop_env.h"

namespace kestrum {
namespace {

using nlohmann::json;

// Checks the parts of the client that need no session: the JSON text made for an event, the
// version it reports, and which instance shared() returns. The body cases are rows of a table,
// each with the input of eventBody and the JSON expected from it. The version and instance tests
// install a service for one scope and rely on its removal at the end of that scope.
struct BodyCase {
    const char* what;
    std::string domain;
    std::string name;
    Analytics::Properties properties;
    json expected;
};

TEST(AnalyticsEventBody, IsTheCompactObjectOfTheEvent) {
    // The last part of each URL is the event's name in lower case with a hyphen for each space.
    // Two spaces therefore give two hyphens, while a tab stays a tab. The "name" field keeps the
    // original spelling.
    const std::vector<BodyCase> cases = {
        {"no properties: exactly name, url and domain",
         "radio.example",
         "App Launched",
         {},
         {{"name", "App Launched"},
          {"url", "app://radio.example/app-launched"},
          {"domain", "radio.example"}}},
        {"properties as an object of strings",
         "radio.example",
         "Channel Played",
         {{"channel", "Radiožurnál"}, {"app", "Pelio Menu"}, {"count", "1"}},
         {{"name", "Channel Played"},
          {"url", "app://radio.example/channel-played"},
          {"domain", "radio.example"},
          {"props", {{"channel", "Radiožurnál"}, {"app", "Pelio Menu"}, {"count", "1"}}}}},
        {"two spaces give two hyphens",
         "d",
         "Two  Spaces",
         {},
         {{"name", "Two  Spaces"}, {"url", "app://d/two--spaces"}, {"domain", "d"}}},
        {"tabs and punctuation stay",
         "d",
         "Tab\there, now: OK?!",
         {},
         {{"name", "Tab\there, now: OK?!"},
          {"url", "app://d/tab\there,-now:-ok?!"},
          {"domain", "d"}}},
        {"Czech letters lowercased",
         "d",
         "Český ROZHLAS Ž Ů Ď Ť Ň",
         {},
         {{"name", "Český ROZHLAS Ž Ů Ď Ť Ň"},
          {"url", "app://d/český-rozhlas-ž-ů-ď-ť-ň"},
          {"domain", "d"}}},
        {"Greek and Cyrillic lowercased",
         "d",
         "ΡΑΔΙΌΦΩΝΟ ЁЖИК Ї",
         {},
         {{"name", "ΡΑΔΙΌΦΩΝΟ ЁЖИК Ї"}, {"url", "app://d/ραδιόφωνο-ёжик-ї"}, {"domain", "d"}}},
        {"only the name is lowercased, never the domain",
         "Radio.Example.CZ",
         "X",
         {},
         {{"name", "X"}, {"url", "app://Radio.Example.CZ/x"}, {"domain", "Radio.Example.CZ"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto text = Analytics::eventBody(c.domain, c.name, c.properties);
        ASSERT_TRUE(text.has_value());
        json parsed = json::parse(*text);
        EXPECT_EQ(parsed, c.expected);
        // Comparing parsed values ignores layout, so the text is also compared with a fresh dump,
        // which has no spaces between tokens and has its keys in sorted order.
        EXPECT_EQ(*text, parsed.dump()) << "written compactly";
    }
}

TEST(AnalyticsEventBody, TextThatIsNotUTF8CannotBeWritten) {
    // C3 needs a continuation byte between 80 and BF after it, and "(" is 28. FF below cannot
    // occur in UTF-8 at all, and it shows that property values are held to the same rule as the
    // name.
    EXPECT_FALSE(Analytics::eventBody("d", "Bad \xC3(", {}).has_value());
    EXPECT_FALSE(Analytics::eventBody("d", "Fine", {{"k", "\xFF"}}).has_value());
}

TEST(AnalyticsVersion, IsTheApplicationsOrAQuestionMark) {
    struct Case {
        const char* what;
        std::shared_ptr<AppIdentity> identity;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no identity installed", nullptr, "?"},
        {"a build without a version", std::make_shared<AppIdentity>(AppIdentity{"a.b.C", "c", ""}),
         "?"},
        {"the build's version", std::make_shared<AppIdentity>(AppIdentity{"a.b.C", "c", "1.2.3"}),
         "1.2.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one round of the loop, so no case sees the identity of the case before it. The
        // null pointer in the first row stands for no identity.
        ScopedService<AppIdentity> identity(c.identity);
        EXPECT_EQ(Analytics::applicationVersion(), c.expected);
    }
}

TEST(AnalyticsShared, IsOneInstanceEvenUnderConcurrentFirstUse) {
    std::vector<Analytics*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes to its own slot, so no lock is needed. The vector has its full size
    // beforehand, which keeps the references valid.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &Analytics::shared(); });
    for (auto& thread : threads) thread.join();
    // The set folds equal addresses together, so a size of 1 means that all eight threads got the
    // same object.
    EXPECT_EQ(std::set<Analytics*>(seen.begin(), seen.end()).size(), 1u);
}

// The desktop session installs the client and takes it away at its end; without one,
// the process has its own.
TEST(AnalyticsShared, IsTheInstalledOneWhileThereIsOne) {
    // Taken before the other client is installed, so that the last check can tell the same object
    // coming back from a new one being made.
    Analytics& processDefault = Analytics::shared();
    {
        auto installed = Analytics::make();
        ScopedService<Analytics> service(installed);
        EXPECT_EQ(&Analytics::shared(), installed.get());
    }
    EXPECT_EQ(&Analytics::shared(), &processDefault);
}

}  // namespace
}  // namespace kestrum
