// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/autostart/xdg_autostart.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/autostart/desktop_entry_exec.h"
#include "platform/linux/files/atomic_file.h"
#include "platform/linux/files/xdg_folders.h"

namespace kestrum::linux {
namespace fs = std::filesystem;

namespace {

// Keeps a login item as one desktop entry file whose path is fixed at construction. Without a
// configuration folder that path is empty, the status is 0 and both changes fail. Registering
// writes the whole entry, unregistering deletes it, and the status is read afresh from disk each
// time, so edits made by other programs count. A line scan of the main group tells whether the
// entry is switched off.
bool isHidden(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // The first Hidden key decides, and only lower-case "true" counts: "Hidden = true" is
        // trimmed to the key "Hidden" and the value "true", while "True" leaves the entry enabled.
        if (key == "Hidden") return value == "true";
    }
    return false;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::string applicationId, std::string displayName,
                                             std::vector<std::string> command, std::string iconName)
    : displayName_(std::move(displayName)),
      command_(std::move(command)),
      iconName_(std::move(iconName)),
      path_(autostartDirectory().empty()
                ? std::string()
                : (fs::path(autostartDirectory()) / (applicationId + ".desktop")).string()) {
    if (!path_.empty()) removeStaleTemporaryFiles(path_);
}

std::string XdgAutostartLoginItem::autostartDirectory() {
    auto configHome = xdgConfigHome();
    return configHome.empty() ? std::string() : (configHome / "autostart").string();
}

int XdgAutostartLoginItem::status() const {
    if (path_.empty()) return 0;
    std::error_code error;
    // With the error code overload a missing or unreachable path does not throw; it counts as not
    // registered.
    if (!fs::is_regular_file(path_, error)) return 0;
    return isHidden(path_) ? 0 : LoginItemService::statusEnabled;
}

// The text written has no Hidden key, so registering again also re-enables an entry that was
// switched off.
bool XdgAutostartLoginItem::registerItem() {
    // Without a home folder there is no autostart folder to write to.
    if (path_.empty()) return false;
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << desktopEntryStringValue(displayName_) << "\n"
          << "Exec=" << desktopEntryExecValue(command_) << "\n";
    // Once the program is uninstalled, the session skips the entry left behind instead of
    // failing to start it at every login.
    if (!command_.empty()) entry << "TryExec=" << desktopEntryStringValue(command_.front()) << "\n";
    if (!iconName_.empty()) entry << "Icon=" << desktopEntryStringValue(iconName_) << "\n";
    entry << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    // Readable by all, as desktop entries are.
    return writeFileAtomically(path_, entry.str(), 0644);
}

bool XdgAutostartLoginItem::unregisterItem() {
    if (path_.empty()) return false;
    std::error_code error;
    // Removing a file that does not exist gives false without setting an error, so unregistering
    // an absent entry returns false.
    return fs::remove(path_, error) && !error;
}

}  // namespace kestrum::linux
