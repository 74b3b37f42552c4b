// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/files/system_version.h"

#include <sys/utsname.h>

#include <fstream>
#include <string_view>

namespace kestrum::linux {
namespace {

// os-release values follow shell quoting: double or single quotes around the value,
// and inside double quotes a backslash escapes $, ", \ and `.
std::string unquote(std::string_view value) {
    // Single quotes keep their content literal, so this returns before any backslash is looked at.
    // The size check stops a lone quote from counting as both ends.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        return std::string(value.substr(1, value.size() - 2));
    }
    const bool doubleQuoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (doubleQuoted) value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Only the four listed characters lose their backslash; before another character, or at
        // the very end, it stays. So "a\$b\c" in double quotes becomes a$b\c.
        if (value[i] == '\\' && i + 1 < value.size()) {
            char next = value[i + 1];
            if (next == '$' || next == '"' || next == '\\' || next == '`') {
                out += next;
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

}  // namespace

std::string prettyNameFromOSRelease(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    constexpr std::string_view key = "PRETTY_NAME=";
    while (std::getline(file, line)) {
        // The first line that starts with the key decides, even when its value is empty.
        if (line.starts_with(key)) return unquote(std::string_view(line).substr(key.size()));
    }
    // A file that cannot be opened yields no lines and ends here too.
    return {};
}

std::string kernelRelease() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return std::string(names.sysname) + " " + names.release;
}

std::string systemVersionString() {
    // /usr/lib/os-release is the vendor's copy that /etc/os-release may override.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        // A missing file, a missing key and an empty value all come back empty, so each moves on
        // to the next path.
        std::string name = prettyNameFromOSRelease(path);
        if (!name.empty()) return name;
    }
    return kernelRelease();
}

}  // namespace kestrum::linux
