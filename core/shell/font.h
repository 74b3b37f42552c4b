// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace kestrum {

// A font as the status item and the drawing code ask for it: the desktop's UI font
// ("system") at a size in points.
struct Font {
    std::string family = "system";
    double pointSize = 13;

    bool operator==(const Font&) const = default;

    static Font systemFont(double pointSize) { return Font{"system", pointSize}; }
    // The size used for small UI text, as the original toolkit defines it.
    static constexpr double smallSystemFontSize = 11;
};

}  // namespace kestrum
