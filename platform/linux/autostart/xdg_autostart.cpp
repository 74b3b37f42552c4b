// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/autostart/xdg_autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/autostart/desktop_entry_exec.h"

namespace kestrum::linux {
namespace fs = std::filesystem;

namespace {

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
        if (key == "Hidden") return value == "true";
    }
    return false;
}

// Writes the file next to its final place, then renames it over, so a crash or a
// full disk never leaves a half-written entry behind.
bool writeAtomically(const std::string& path, const std::string& content) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ok = fchmod(fd, 0644) == 0 && ok;
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::string applicationId, std::string displayName,
                                             std::vector<std::string> command, std::string iconName)
    : displayName_(std::move(displayName)),
      command_(std::move(command)),
      iconName_(std::move(iconName)),
      path_((fs::path(autostartDirectory()) / (applicationId + ".desktop")).string()) {}

std::string XdgAutostartLoginItem::autostartDirectory() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && *configHome == '/') return (fs::path(configHome) / "autostart").string();
    const char* home = std::getenv("HOME");
    return (fs::path(home ? home : "/") / ".config" / "autostart").string();
}

int XdgAutostartLoginItem::status() const {
    std::error_code error;
    if (!fs::is_regular_file(path_, error)) return 0;
    return isHidden(path_) ? 0 : LoginItemService::statusEnabled;
}

bool XdgAutostartLoginItem::registerItem() {
    std::error_code error;
    fs::create_directories(fs::path(path_).parent_path(), error);
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << desktopEntryStringValue(displayName_) << "\n"
          << "Exec=" << desktopEntryExecValue(command_) << "\n";
    if (!iconName_.empty()) entry << "Icon=" << desktopEntryStringValue(iconName_) << "\n";
    entry << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    return writeAtomically(path_, entry.str());
}

bool XdgAutostartLoginItem::unregisterItem() {
    std::error_code error;
    return fs::remove(path_, error) && !error;
}

}  // namespace kestrum::linux
