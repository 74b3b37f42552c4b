// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace kestrum::linux {

// Whether a client may set the player's writable property to the value. This player's
// Volume and Rate stay at 1.0; a write is still answered, and the answer tells a
// client whether its value made sense: a volume is a finite number from 0 to 1, a rate
// one between MinimumRate and MaximumRate (both 1.0). Any other property: no.
bool mprisPropertyValueAccepted(std::string_view property, double value);

}  // namespace kestrum::linux
