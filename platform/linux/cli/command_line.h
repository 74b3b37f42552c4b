// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrum::linux {

// Marks a message key of the command line's texts for the catalog template (xgettext
// extracts the keys given to it) and gives it back unchanged.
constexpr const char* helpKey(const char* key) {
    return key;
}

// What --help and --version say about a program.
struct CommandLineProgram {
    std::string name;
    std::string version;
    // The positional arguments as the usage line names them, e.g. "STATIONS.json"; empty
    // when the program takes none.
    std::string parameters;
    // Already in the user's language, as are the descriptions of the program's options.
    std::string summary;
    // Printed after the options: files, environment, exit statuses.
    std::string description;
    // Named at the end of --help as the place to report bugs; none when empty.
    std::string bugReportUrl;
    // The user's language's text for a message key (the catalog's lookup); --help's own
    // lines ("help_option_help", "help_option_version", "help_report_bugs") come from it.
    // Without one they are in English.
    std::function<std::string(const std::string&)> text;
};

// --version's lines after the first, as GNU programs print them.
inline constexpr const char* kVersionNotice =
    "Copyright (C) 2026 The Pelio Menu authors\n"
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Parses the command line with GLib's option parser. --help prints the usage on standard
// output and --version the program's name, version, copyright and licence; both end the
// program with 0. An unknown option, a value given to an option that takes none
// ("--version=3", which GLib would accept), a bad option value or a wrong number of
// positional arguments prints
// the reason and the usage on standard error and ends it with 2. `options` are the
// program's own (terminated by an empty entry, or null); the positional arguments are
// returned in `arguments`. Gives the exit status when the program should end now.
std::optional<int> parseCommandLine(const CommandLineProgram& program, const GOptionEntry* options,
                                    std::size_t positionalCount, int argc, char** argv,
                                    std::vector<std::string>& arguments);

// Exit status of a command line the program cannot use.
inline constexpr int kUsageExitStatus = 2;

}  // namespace kestrum::linux
