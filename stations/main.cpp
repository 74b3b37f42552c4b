// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/menu/radio_app_delegate.h"
#include "platform/linux/cli/command_line.h"
#include "platform/linux/desktop/desktop_session.h"
#include "platform/linux/gettext/gettext_string_table.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "stations/english_texts.h"
#include "stations/stations_config.h"

namespace {

// The station list's shape, as --help shows it; JSON, so the same in every language.
const char* const kListExample =
    "  {\"appName\": \"My Radio\", \"broadcaster\": \"Various\", \"flag\": \"📻\",\n"
    "   \"channels\": [{\"id\": \"jazz\", \"name\": \"Jazz\", \"url\": \"https://...\",\n"
    "                 \"section\": \"Music\", \"seekable\": true}, ...]}";

}  // namespace

int main(int argc, char** argv) {
    // The catalogs answer --help as they answer the menu, in the user's language.
    kestrum::linux::GettextStringTable texts(
        "kestrum-stations", kestrum::linux::GettextStringTable::localeDirBesideExecutable(),
        stations::englishTexts());
    // Holds texts by reference, so texts has to outlive each copy of this lambda, including the
    // one in program.
    auto text = [&texts](const std::string& key) { return texts.lookup(key); };
    // Kept in a named string because the option entry stores only its c_str() pointer, which must
    // stay valid through parsing.
    const std::string audioOutputText = text(kestrum::linux::helpKey("help_option_audio_output"));
    gchar* audioOutput = nullptr;
    // The empty last entry ends the array, as GLib expects.
    const GOptionEntry options[] = {
        {"audio-output", 0, 0, G_OPTION_ARG_STRING, &audioOutput, audioOutputText.c_str(),
         "OUTPUT"},
        {},
    };
    std::vector<std::string> arguments;
    // The description's "%s" stands for the example list.
    std::string description = text(kestrum::linux::helpKey("help_description"));
    // A translation without the placeholder is shown as it is, without the example.
    if (auto at = description.find("%s"); at != std::string::npos)
        description.replace(at, 2, kListExample);
    const kestrum::linux::CommandLineProgram program{
        .name = "kestrum-stations",
        .version = STATIONS_VERSION,
        .parameters = "STATIONS.json",
        .summary = text(kestrum::linux::helpKey("help_summary")),
        .description = description,
        .bugReportUrl = STATIONS_BUG_TRACKER,
        .text = text,
    };
    // A returned status ends the program here; otherwise arguments holds the positional ones, and
    // front() below needs at least one.
    if (auto exitStatus =
            kestrum::linux::parseCommandLine(program, options, 1, argc, argv, arguments)) {
        return *exitStatus;
    }

    kestrum::linux::MpvEngineOptions media;
    // Built up in command line order: executable, optional audio output, then the station file.
    std::vector<std::string> launch = {kestrum::linux::currentExecutablePath()};
    // Without the option the pointer stays null, media keeps its defaults and launch gets no
    // output argument.
    if (audioOutput) {
        std::string output = audioOutput;
        g_free(audioOutput);
        if (output == "null") {
            // "pcm:/tmp/out" yields the directory "/tmp/out"; "pcm:" alone is four characters long
            // and falls through to the usage error.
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
        // Reached only for accepted values, so a login item never repeats a rejected one.
        launch.push_back("--audio-output=" + output);
    }
    std::string stationsFile = arguments.front();
    std::error_code error;
    // A login item may start in another working directory, where a relative path would miss the
    // file. With the error code overload a failure does not throw, and the path stays as typed.
    auto absolute = std::filesystem::absolute(stationsFile, error);
    if (!error) stationsFile = absolute.string();

    // An unreadable or malformed file does not stop the start: fromFile catches StationsFileError
    // and leaves the default names, while loadChannels throws the reason later.
    auto config = stations::StationsConfig::fromFile(stationsFile);
    // The login item starts the same list with the same output, the file by its absolute path.
    launch.push_back(stationsFile);

    // The history name is a hash of the path, so it is taken after the path was made absolute; the
    // same list then keeps its history whichever directory it is started from.
    kestrum::linux::DesktopSession session({
        .identity = {STATIONS_APP_ID, "kestrum_stations", STATIONS_VERSION},
        .displayName = config.appName,
        .textDomain = "kestrum-stations",
        .launchCommand = launch,
        .media = std::make_shared<kestrum::linux::MpvEngineOptions>(media),
        .englishTexts = stations::englishTexts(),
        .historyFileName = stations::historyFileNameFor(stationsFile),
    });
    // A status from start() is the exit code, and run() is then not called.
    if (auto exitStatus = session.start("kestrum-stations")) return *exitStatus;

    // The session owns the delegate and every service, and lets them go before main returns.
    return session.run(
        std::make_shared<kestrum::RadioAppDelegate<stations::StationsConfig>>(config));
}
