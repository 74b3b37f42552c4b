// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "core/shell/service.h"

namespace kestrum {

// The application's string tables: a menu text by key; a missing entry yields the key.
class StringTable {
  public:
    virtual ~StringTable() = default;
    virtual std::string lookup(const std::string& key) const = 0;
};

inline std::string localizedString(const std::string& key) {
    auto table = Service<StringTable>::get();
    return table ? table->lookup(key) : key;
}

}  // namespace kestrum
