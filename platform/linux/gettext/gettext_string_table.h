// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <string>

#include "core/shell/localized.h"

namespace kestrum::linux {

// Menu texts from the application's gettext catalog, the keys being the message ids.
// The user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) picks the catalog; a
// language without one falls back to English. A text no catalog has (the catalogs may not be
// installed at all) comes from the English texts built into the program, and a key missing
// there too shows the key.
class GettextStringTable final : public StringTable {
  public:
    // localeDir holds <lang>/LC_MESSAGES/<domain>.mo
    GettextStringTable(std::string domain, std::string localeDir,
                       std::map<std::string, std::string> englishTexts = {});
    std::string lookup(const std::string& key) const override;

    // The catalog folder beside the running executable: <exe>/../share/locale.
    static std::string localeDirBesideExecutable();

  private:
    std::string domain_;
    std::map<std::string, std::string> englishTexts_;
};

}  // namespace kestrum::linux
