// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

namespace kestrum::testing {

// A number from this process's /proc/self/status ("Threads", "RssAnon" in KiB, ...);
// -1 when absent.
inline long processStatus(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Anonymous memory of this process mapped in transparent huge pages, in KiB; 0 when
// unknown. The kernel may collapse a region advised for them into one 2 MiB page at any
// time, which makes RssAnon jump without anything having been allocated.
inline long anonHugePagesKiB() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    const std::string field = "AnonHugePages:";
    while (std::getline(rollup, line)) {
        if (line.compare(0, field.size(), field) == 0) return std::stol(line.substr(field.size()));
    }
    return 0;
}

// File descriptors this process has open.
inline int openFileDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count - 1;  // the directory being read
}

}  // namespace kestrum::testing
