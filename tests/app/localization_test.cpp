// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "app/english_texts.h"
#include "app/pelio_config.h"
#include "core/menu/failure_reason_text.h"
#include "platform/linux/gettext/gettext_string_table.h"

namespace kestrum::linux {
namespace {

// The tests look texts up in GettextStringTable with the language chosen through the process
// environment, mostly against the catalogs in the build tree. A key that is found nowhere comes
// back unchanged, and the tests for complete catalogs rest on that. Other tests give the table
// built-in English texts to fall back on, or install it as a service for code that takes no table
// as an argument. Environment changes outlast the test that made them, so LANGUAGE is set again
// before each table is built.
std::string localeDir() {
    return std::string(KESTRUM_BUILD_DIR) + "/share/locale";
}

// Builds a new table after setting the variables, so no lookup can use a table made for an earlier
// language.
std::string lookupUnder(const char* language, const char* key) {
    setenv("LANGUAGE", language, 1);
    // GNU gettext ignores LANGUAGE while the locale is plain "C", so LANG names another one.
    setenv("LANG", "C.UTF-8", 1);
    // LC_ALL and LC_MESSAGES outrank LANG for messages; left over from the developer's shell, they
    // would decide the locale instead.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    GettextStringTable table("pelio-menu", localeDir());
    return table.lookup(key);
}

TEST(Localization, UsersLanguagePicksTheCatalog) {
    struct Case {
        const char* language;
        const char* key;
        const char* expected;
    };
    // "cs_CZ" has to reach the Czech text as plain "cs" does, and an unknown key has to come back
    // as itself under a known language.
    const Case cases[] = {
        {"cs", "regional_stations", "Regionální stanice"},
        {"cs_CZ", "shortcut_none", "Žádná"},
        {"en", "specialty_stations", "Specialty Stations"},
        {"fr", "quit", "Quit"},  // no French catalog: English
        {"cs", "no_such_key", "no_such_key"},
        {"cs", "back_to_live", "Zpět na živé vysílání"},
        {"en", "back_to_live", "Back to Live"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.key);
        EXPECT_EQ(lookupUnder(c.language, c.key), c.expected);
    }
}

TEST(Localization, EveryKeyHasATextInBothCatalogs) {
    // The list is kept by hand: a new key is not checked until it is added here or to one of the
    // groups below.
    const char* keys[] = {
        "loading_channels",        "load_failed",        "retry",           "quit",
        "launch_at_login",         "shortcuts",          "shortcut_none",   "check_for_updates",
        "specialty_stations",      "regional_stations",  "back_to_live",    "behind_live",
        "resumed_at_window_start", "settings_not_saved", "recently_played", "recently_played_empty",
        "recently_played_clear",   "copying_unavailable"};
    for (const char* language : {"cs", "en"}) {
        for (const char* key : keys) {
            // The comparison is by content and case, so "quit" passes with the English text
            // "Quit". A failure does not end the loops, so one run names every key that fails.
            EXPECT_NE(lookupUnder(language, key), key) << language << " lacks " << key;
        }
    }
}

// Takes the keys from the caller, so each group of texts fails under its own test's name.
void expectInBothCatalogs(std::initializer_list<const char*> keys) {
    for (const char* language : {"cs", "en"}) {
        for (const char* key : keys) {
            EXPECT_NE(lookupUnder(language, key), key) << language << " lacks " << key;
        }
    }
}

TEST(Localization, SleepTimerTextsAreInBothCatalogs) {
    expectInBothCatalogs({"sleep_timer", "sleep_timer_left", "sleep_timer_off",
                          "sleep_timer_minutes", "sleep_timer_stops_in"});
}

TEST(Localization, SavingTextsAreInBothCatalogs) {
    expectInBothCatalogs({"save_recent", "save_recent_saved", "save_recent_failed",
                          "save_recent_no_folder", "save_recent_stream_gone"});
}

TEST(Localization, WithoutCatalogsTheBuiltInEnglishTextsShow) {
    struct Case {
        const char* language;
        const char* key;
        const char* expected;
    };
    // With no catalog to load, Czech and English listeners get the same English text, and a key
    // missing from the built-in texts too still comes back as itself.
    const Case cases[] = {
        {"cs", "launch_at_login", "Launch at Login"},
        {"en", "loading_channels", "Loading channels…"},
        {"cs", "no_such_key", "no_such_key"},
        {"en", "back_to_live", "Back to Live"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.key);
        setenv("LANGUAGE", c.language, 1);
        GettextStringTable table("pelio-menu", "/nonexistent/locale", pelio::englishTexts());
        EXPECT_EQ(table.lookup(c.key), c.expected);
    }
    // An installed catalog still wins over the built-in English.
    setenv("LANGUAGE", "cs", 1);
    EXPECT_EQ(GettextStringTable("pelio-menu", localeDir(), pelio::englishTexts()).lookup("quit"),
              "Ukončit");
}

// Why a stream failed reads in the listener's language; what the player has no words for
// (an HTTP status, a library's own message) shows as it came.
TEST(Localization, FailureReasonsShowInTheListenersLanguage) {
    struct Case {
        const char* language;
        const char* reason;
        const char* expected;
    };
    // The Czech rows for known reasons show that a translation happens. In the English rows the
    // reason and its text are the same words, and the last two rows must pass through untouched in
    // Czech as well.
    const Case cases[] = {
        {"cs", "connection refused", "spojení odmítnuto"},
        {"cs", "server name not found", "název serveru nenalezen"},
        {"cs", "redirected to an unsupported address", "přesměrováno na nepodporovanou adresu"},
        {"en", "connection refused", "connection refused"},
        {"en", "no audio from the server", "no audio from the server"},
        {"cs", "HTTP 404", "HTTP 404"},
        {"cs", "libmpv.so.2: cannot open shared object file",
         "libmpv.so.2: cannot open shared object file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.reason);
        setenv("LANGUAGE", c.language, 1);
        // localizedFailureReason takes only the reason, so the table reaches it as the installed
        // service. Being local to the loop body, it is replaced for each case.
        ScopedService<StringTable> table(
            std::make_shared<GettextStringTable>("pelio-menu", localeDir()));
        EXPECT_EQ(localizedFailureReason(c.reason), c.expected);
    }
}

TEST(Localization, SectionTitlesComeFromTheInstalledTable) {
    setenv("LANGUAGE", "cs", 1);
    // Must stay in scope until menuSections has run, which is where the section titles are looked
    // up.
    ScopedService<StringTable> stringTableService(
        std::make_shared<GettextStringTable>("pelio-menu", localeDir()));
    auto sections = pelio::PelioConfig{}.menuSections(pelio::channelTable());
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[1].title, "Speciální stanice");
}

}  // namespace
}  // namespace kestrum::linux
