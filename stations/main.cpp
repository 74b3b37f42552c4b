// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/menu/radio_app_delegate.h"
#include "platform/linux/cli/command_line.h"
#include "platform/linux/desktop/desktop_session.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "stations/english_texts.h"
#include "stations/stations_config.h"

namespace {

const char* const kDescription =
    "STATIONS.json holds the player's name and its channels:\n"
    "  {\"appName\": \"My Radio\", \"broadcaster\": \"Various\", \"flag\": \"📻\",\n"
    "   \"channels\": [{\"id\": \"jazz\", \"name\": \"Jazz\", \"url\": \"https://...\",\n"
    "                 \"section\": \"Music\", \"seekable\": true}, ...]}\n"
    "\"section\" and \"seekable\" are optional. A missing or broken file shows a menu with Retry.\n"
    "\n"
    "Exit status: 0 after Quit, or when Kestrum Stations already runs; 1 without a usable\n"
    "D-Bus session bus; 2 for a command line it cannot use.\n"
    "See kestrum-stations(1).";

}  // namespace

int main(int argc, char** argv) {
    gchar* audioOutput = nullptr;
    const GOptionEntry options[] = {
        {"audio-output", 0, 0, G_OPTION_ARG_STRING, &audioOutput,
         "null, or pcm:DIRECTORY for raw audio files", "OUTPUT"},
        {},
    };
    std::vector<std::string> arguments;
    const kestrum::linux::CommandLineProgram program{
        .name = "kestrum-stations",
        .version = STATIONS_VERSION,
        .parameters = "STATIONS.json",
        .summary = "A system-tray radio player for the stations listed in STATIONS.json.",
        .description = kDescription,
    };
    if (auto exitStatus =
            kestrum::linux::parseCommandLine(program, options, 1, argc, argv, arguments)) {
        return *exitStatus;
    }

    kestrum::linux::MpvEngineOptions media;
    std::vector<std::string> launch = {kestrum::linux::currentExecutablePath()};
    if (audioOutput) {
        std::string output = audioOutput;
        g_free(audioOutput);
        if (output == "null") {
            media.audioOutput = "null";
        } else if (output.rfind("pcm:", 0) == 0 && output.size() > 4) {
            media.audioOutput = "pcm";
            media.pcmDirectory = output.substr(4);
        } else {
            std::fprintf(stderr,
                         "kestrum-stations: --audio-output takes null or pcm:DIRECTORY, not "
                         "\"%s\"\nTry \"kestrum-stations --help\".\n",
                         output.c_str());
            return kestrum::linux::kUsageExitStatus;
        }
        launch.push_back("--audio-output=" + output);
    }
    std::string stationsFile = arguments.front();
    std::error_code error;
    auto absolute = std::filesystem::absolute(stationsFile, error);
    if (!error) stationsFile = absolute.string();

    auto config = stations::StationsConfig::fromFile(stationsFile);
    // The login item starts the same list with the same output, the file by its absolute path.
    launch.push_back(stationsFile);

    kestrum::linux::DesktopSession session({
        .identity = {STATIONS_APP_ID, "kestrum_stations", STATIONS_VERSION},
        .displayName = config.appName,
        .textDomain = "kestrum-stations",
        .launchCommand = launch,
        .media = std::make_shared<kestrum::linux::MpvEngineOptions>(media),
        .englishTexts = stations::englishTexts(),
    });
    if (auto exitStatus = session.start("kestrum-stations")) return *exitStatus;

    // The session owns the delegate and every service, and lets them go before main returns.
    return session.run(
        std::make_shared<kestrum::RadioAppDelegate<stations::StationsConfig>>(config));
}
