// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/autostart/desktop_entry_exec.h"

#include <string_view>

namespace kestrum::linux {
namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string quoteArgument(const std::string& arg) {
    std::string out;
    bool needsQuotes = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
    if (needsQuotes) out += '"';
    for (char c : arg) {
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (needsQuotes) out += '"';
    return out;
}

}  // namespace

std::string desktopEntryStringValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
    return out;
}

std::string desktopEntryExecValue(const std::vector<std::string>& command) {
    // GIO (and with it GNOME's session) checks that the program exists before it expands
    // "%%", so a program path holding "%" would be refused although correctly written.
    // Such a program is started through the shell, where "%" is only an argument.
    std::vector<std::string> argv = command;
    if (!argv.empty() && argv.front().find('%') != std::string::npos) {
        argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\""});
    }
    std::string line;
    for (const auto& arg : argv) {
        if (!line.empty()) line += ' ';
        line += quoteArgument(arg);
    }
    return desktopEntryStringValue(line);
}

}  // namespace kestrum::linux
