// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/defaults/refused_document.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

namespace kestrum::linux {
namespace {

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// The kept copies, oldest first: their names sort by time.
std::vector<std::filesystem::path> keptCopies(const std::filesystem::path& document) {
    const std::string prefix = document.filename().string() + ".invalid-";
    std::vector<std::filesystem::path> copies;
    std::error_code error;
    for (std::filesystem::directory_iterator it(document.parent_path(), error), end;
         !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        // Only files this keeps: a folder or a link of the same name is someone else's.
        if (!std::filesystem::is_regular_file(it->symlink_status())) continue;
        copies.push_back(it->path());
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

}  // namespace

std::optional<std::filesystem::path> keepRefusedDocument(const std::filesystem::path& document,
                                                         std::size_t keep, std::string& failure) {
    const std::string base = document.string() + ".invalid-" + utcStamp();
    // The new copy's name sorts after every kept one, also within the same second, so
    // the oldest are the first in order.
    auto copies = keptCopies(document);
    std::optional<std::filesystem::path> kept;
    for (int attempt = 1; attempt <= 99 && !kept; ++attempt) {
        char suffix[16];  // room for any int, which the compiler cannot bound
        std::snprintf(suffix, sizeof suffix, "-%02d", attempt);
        std::filesystem::path name = attempt == 1 ? base : base + suffix;
        if (!copies.empty() && name <= copies.back()) continue;
        // A second name for the same file: the document stays whole at its place until
        // the new one replaces it. Where links are not supported, it moves instead.
        if (::link(document.c_str(), name.c_str()) == 0) {
            kept = name;
        } else if (errno == EEXIST) {
            continue;
        } else if ((errno == EPERM || errno == ENOTSUP || errno == EXDEV) &&
                   ::rename(document.c_str(), name.c_str()) == 0) {
            kept = name;
        } else {
            failure = std::strerror(errno);
            return std::nullopt;
        }
    }
    if (!kept) {
        failure = std::strerror(EEXIST);
        return std::nullopt;
    }
    copies = keptCopies(document);
    for (std::size_t i = 0; i + keep < copies.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(copies[i], ignored);
    }
    return kept;
}

}  // namespace kestrum::linux
