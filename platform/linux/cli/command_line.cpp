// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/cli/command_line.h"

#include <cstdio>
#include <memory>
#include <string_view>

namespace kestrum::linux {
namespace {

struct ContextDeleter {
    void operator()(GOptionContext* context) const { g_option_context_free(context); }
};

void printUsage(GOptionContext* context, FILE* to) {
    gchar* help = g_option_context_get_help(context, TRUE, nullptr);
    std::fputs(help, to);
    g_free(help);
}

std::string textOf(const CommandLineProgram& program, const char* key, const char* english) {
    if (!program.text) return english;
    std::string text = program.text(key);
    return text.empty() || text == key ? english : text;
}

// "--name=value" for an option that takes no value, which GLib's parser takes as "--name";
// the first one found, or empty. Stops at "--", after which nothing is an option.
std::string valueGivenToFlag(const std::vector<const GOptionEntry*>& tables, int argc,
                             char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg.substr(0, 2) != "--") continue;
        auto equals = arg.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view name = arg.substr(2, equals - 2);
        for (const GOptionEntry* table : tables) {
            for (const GOptionEntry* entry = table; entry && entry->long_name; ++entry) {
                if (entry->arg == G_OPTION_ARG_NONE && name == entry->long_name)
                    return std::string(arg.substr(0, equals));
            }
        }
    }
    return {};
}

}  // namespace

std::optional<int> parseCommandLine(const CommandLineProgram& program, const GOptionEntry* options,
                                    std::size_t positionalCount, int argc, char** argv,
                                    std::vector<std::string>& arguments) {
    // The usage line names the program; GLib learns the name only while parsing, and a
    // line refused before that would read "(null)".
    if (!g_get_prgname()) g_set_prgname(program.name.c_str());
    gboolean showVersion = FALSE;
    const std::string versionText =
        textOf(program, helpKey("help_option_version"), "Show the version and exit");
    const std::string helpText =
        textOf(program, helpKey("help_option_help"), "Show this help and exit");
    const GOptionEntry common[] = {
        {"version", 0, 0, G_OPTION_ARG_NONE, &showVersion, versionText.c_str(), nullptr},
        {},
    };
    std::unique_ptr<GOptionContext, ContextDeleter> context(
        g_option_context_new(program.parameters.empty() ? nullptr : program.parameters.c_str()));
    // GLib's own --help would print and exit from inside the parser; answering it here
    // keeps one exit path and lets the usage go to standard error on mistakes.
    g_option_context_set_help_enabled(context.get(), FALSE);
    gboolean showHelp = FALSE;
    const GOptionEntry help[] = {
        {"help", 'h', 0, G_OPTION_ARG_NONE, &showHelp, helpText.c_str(), nullptr},
        {},
    };
    g_option_context_add_main_entries(context.get(), help, nullptr);
    if (options) g_option_context_add_main_entries(context.get(), options, nullptr);
    g_option_context_add_main_entries(context.get(), common, nullptr);
    if (!program.summary.empty())
        g_option_context_set_summary(context.get(), program.summary.c_str());
    std::string description = program.description;
    if (!program.bugReportUrl.empty()) {
        std::string line = textOf(program, helpKey("help_report_bugs"), "Report bugs at %s.");
        if (auto at = line.find("%s"); at != std::string::npos)
            line.replace(at, 2, program.bugReportUrl);
        description += (description.empty() ? "" : "\n\n") + line;
    }
    if (!description.empty()) g_option_context_set_description(context.get(), description.c_str());

    // The parser rearranges the array it is given, never the process's own argv.
    std::vector<char*> args(argv, argv + argc);
    int count = argc;
    char** vector = args.data();
    GError* error = nullptr;
    if (auto flag = valueGivenToFlag({help, options, common}, argc, argv); !flag.empty()) {
        std::fprintf(stderr, "%s: option %s takes no value\n\n", program.name.c_str(),
                     flag.c_str());
        printUsage(context.get(), stderr);
        return kUsageExitStatus;
    }
    if (!g_option_context_parse(context.get(), &count, &vector, &error)) {
        std::fprintf(stderr, "%s: %s\n\n", program.name.c_str(),
                     error ? error->message : "bad arguments");
        g_clear_error(&error);
        printUsage(context.get(), stderr);
        return kUsageExitStatus;
    }
    if (showHelp) {
        printUsage(context.get(), stdout);
        return 0;
    }
    if (showVersion) {
        std::printf("%s %s\n%s", program.name.c_str(), program.version.c_str(), kVersionNotice);
        return 0;
    }
    arguments.assign(vector + 1, vector + count);
    // "--" ends the options; GLib keeps it when what follows looks like an option ("-- -x").
    if (!arguments.empty() && arguments.front() == "--") arguments.erase(arguments.begin());
    if (arguments.size() != positionalCount) {
        if (arguments.size() < positionalCount) {
            std::fprintf(stderr, "%s: %s is missing\n\n", program.name.c_str(),
                         program.parameters.c_str());
        } else {
            std::fprintf(stderr, "%s: unexpected argument \"%s\"\n\n", program.name.c_str(),
                         arguments[positionalCount].c_str());
        }
        printUsage(context.get(), stderr);
        return kUsageExitStatus;
    }
    return std::nullopt;
}

}  // namespace kestrum::linux
