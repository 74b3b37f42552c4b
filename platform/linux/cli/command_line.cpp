// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/cli/command_line.h"

#include <cstdio>
#include <memory>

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

}  // namespace

std::optional<int> parseCommandLine(const CommandLineProgram& program, const GOptionEntry* options,
                                    std::size_t positionalCount, int argc, char** argv,
                                    std::vector<std::string>& arguments) {
    gboolean showVersion = FALSE;
    const GOptionEntry common[] = {
        {"version", 0, 0, G_OPTION_ARG_NONE, &showVersion, "Show the version and exit", nullptr},
        {},
    };
    std::unique_ptr<GOptionContext, ContextDeleter> context(
        g_option_context_new(program.parameters.empty() ? nullptr : program.parameters.c_str()));
    // GLib's own --help would print and exit from inside the parser; answering it here
    // keeps one exit path and lets the usage go to standard error on mistakes.
    g_option_context_set_help_enabled(context.get(), FALSE);
    gboolean showHelp = FALSE;
    const GOptionEntry help[] = {
        {"help", 'h', 0, G_OPTION_ARG_NONE, &showHelp, "Show this help and exit", nullptr},
        {},
    };
    g_option_context_add_main_entries(context.get(), help, nullptr);
    if (options) g_option_context_add_main_entries(context.get(), options, nullptr);
    g_option_context_add_main_entries(context.get(), common, nullptr);
    if (!program.summary.empty())
        g_option_context_set_summary(context.get(), program.summary.c_str());
    if (!program.description.empty())
        g_option_context_set_description(context.get(), program.description.c_str());

    // The parser rearranges the array it is given, never the process's own argv.
    std::vector<char*> args(argv, argv + argc);
    int count = argc;
    char** vector = args.data();
    GError* error = nullptr;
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
        std::printf("%s %s\n", program.name.c_str(), program.version.c_str());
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
