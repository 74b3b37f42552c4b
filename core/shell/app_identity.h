// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "core/shell/service.h"

namespace kestrum {

// Who the running application is, from its build: the reverse-DNS application id
// (also its .desktop name and settings folder), a short bus-safe name and the version
// ("" when the build has none).
struct AppIdentity {
    std::string applicationId;
    std::string shortName;
    std::string version;
};

}  // namespace kestrum
