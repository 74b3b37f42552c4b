// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/files/ca_bundle.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace kestrum::linux {

std::string systemCABundle() {
    // Debian and Ubuntu, Fedora and RHEL, openSUSE, Alpine and the BSD-style layout.
    static const std::array<const char*, 5> candidates = {
        "/etc/ssl/certs/ca-certificates.crt",
        "/etc/pki/tls/certs/ca-bundle.crt",
        "/etc/ssl/ca-bundle.pem",
        "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
        "/etc/ssl/cert.pem",
    };
    for (const char* path : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) return path;
    }
    return {};
}

}  // namespace kestrum::linux
