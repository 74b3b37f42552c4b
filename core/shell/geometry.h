// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kestrum {

// Points, origin at the top left, y growing downwards.
struct Point {
    double x = 0;
    double y = 0;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

}  // namespace kestrum
