// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>

#include <optional>

#include "core/shell/image.h"

namespace kestrum::linux {

// The image as a StatusNotifierItem pixmap list, a(iiay): one entry per rendering,
// each a square canvas with the rendering centred in it (hosts fit icons into a
// square and would otherwise stretch or crop a wide image), straight-alpha ARGB32 in
// network byte order. An absent or empty image gives an empty list. Returns a new
// floating reference.
GVariant* iconPixmapVariant(const std::optional<Image>& image);

}  // namespace kestrum::linux
