#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/shell/radio_app_delegate.h"
#include "platform/linux/desktop/desktop_session.h"
#include "stations/stations_config.h"

namespace {

std::shared_ptr<kestrum::Application> app;
std::shared_ptr<kestrum::RadioAppDelegate<stations::StationsConfig>> delegate;

int usage() {
    std::fprintf(stderr,
                 "usage: kestrum-stations [--audio-output=null|pcm:DIRECTORY] STATIONS.json\n"
                 "  STATIONS.json: {\"appName\": ..., \"broadcaster\": ..., \"flag\": ...,\n"
                 "                  \"channels\": [{\"id\", \"name\", \"url\", \"section\"?, \"seekable\"?}, ...]}\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    kestrum::linux::MpvEngineOptions media;
    std::string stationsFile;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--audio-output=", 0) == 0) {
            std::string output = arg.substr(std::strlen("--audio-output="));
            if (output == "null") {
                media.audioOutput = "null";
            } else if (output.rfind("pcm:", 0) == 0 && output.size() > 4) {
                media.audioOutput = "pcm";
                media.pcmDirectory = output.substr(4);
            } else {
                return usage();
            }
        } else if (arg == "--help" || arg == "-h" || !stationsFile.empty()) {
            return usage();
        } else {
            stationsFile = arg;
        }
    }
    if (stationsFile.empty()) return usage();
    std::error_code error;
    auto absolute = std::filesystem::absolute(stationsFile, error);
    if (!error) stationsFile = absolute.string();

    auto config = stations::StationsConfig::fromFile(stationsFile);
    std::vector<std::string> launch = {kestrum::linux::currentExecutablePath()};
    for (int i = 1; i < argc - 1; ++i) launch.push_back(argv[i]);
    launch.push_back(stationsFile);

    kestrum::linux::DesktopSession session({
        .identity = {STATIONS_APP_ID, "kestrum_stations", STATIONS_VERSION},
        .displayName = config.appName,
        .textDomain = "kestrum-stations",
        .launchCommand = launch,
        .media = media,
    });
    if (auto exitStatus = session.start("kestrum-stations")) return *exitStatus;

    app = session.application();
    delegate = std::make_shared<kestrum::RadioAppDelegate<stations::StationsConfig>>(config);
    app->setDelegate(delegate);
    app->run();
    return 0;
}
