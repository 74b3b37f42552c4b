// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/gettext/gettext_string_table.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrum::linux {
namespace {

// glibc ignores LANGUAGE under the plain "C" locale, so a user without a usable
// locale still gets UTF-8 text and the LANGUAGE preference through C.UTF-8.
void selectLocale() {
    // Numbers keep the format the process set at start (libmpv needs the C one): only
    // text and messages follow the user.
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    const std::string keptNumeric = numeric ? numeric : "C";
    const char* chosen = std::setlocale(LC_ALL, "");
    if (!chosen || std::string_view(chosen) == "C" || std::string_view(chosen) == "POSIX") {
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    std::setlocale(LC_NUMERIC, keptNumeric.c_str());
    // gettext answers untranslated when LANGUAGE names no catalog and the locale's
    // language has none either; English is then appended as the last choice.
    std::string language;
    if (const char* value = std::getenv("LANGUAGE"); value && *value) language = value;
    if (language.empty()) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (const char* value = std::getenv(name); value && *value) {
                language = value;
                break;
            }
        }
    }
    if (language.empty() || language == "C" || language == "POSIX")
        language = "en";
    else
        language += ":en";
    setenv("LANGUAGE", language.c_str(), 1);
}

}  // namespace

GettextStringTable::GettextStringTable(std::string domain, std::string localeDir,
                                       std::map<std::string, std::string> englishTexts)
    : domain_(std::move(domain)), englishTexts_(std::move(englishTexts)) {
    selectLocale();
    bindtextdomain(domain_.c_str(), localeDir.c_str());
    bind_textdomain_codeset(domain_.c_str(), "UTF-8");
}

std::string GettextStringTable::lookup(const std::string& key) const {
    std::string text = dgettext(domain_.c_str(), key.c_str());
    // gettext answers with the key itself when no catalog in the language chain has it.
    if (text == key) {
        if (auto english = englishTexts_.find(key); english != englishTexts_.end())
            return english->second;
    }
    return text;
}

std::string GettextStringTable::localeDirBesideExecutable() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "/usr/share/locale";
    return (exe.parent_path().parent_path() / "share" / "locale").string();
}

}  // namespace kestrum::linux
