// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrum::linux {

// What --help and --version say about a program.
struct CommandLineProgram {
    std::string name;
    std::string version;
    // The positional arguments as the usage line names them, e.g. "STATIONS.json"; empty
    // when the program takes none.
    std::string parameters;
    std::string summary;
    // Printed after the options: files, environment, exit statuses.
    std::string description;
};

// Parses the command line with GLib's option parser. --help prints the usage on standard
// output and --version the program's name and version; both end the program with 0. An
// unknown option, a bad option value or a wrong number of positional arguments prints
// the reason and the usage on standard error and ends it with 2. `options` are the
// program's own (terminated by an empty entry, or null); the positional arguments are
// returned in `arguments`. Gives the exit status when the program should end now.
std::optional<int> parseCommandLine(const CommandLineProgram& program, const GOptionEntry* options,
                                    std::size_t positionalCount, int argc, char** argv,
                                    std::vector<std::string>& arguments);

// Exit status of a command line the program cannot use.
inline constexpr int kUsageExitStatus = 2;

}  // namespace kestrum::linux
