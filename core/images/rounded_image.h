// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/shell/geometry.h"
#include "core/shell/graphics.h"
#include "core/shell/image.h"

namespace kestrum {

// A new image of the size showing the whole picture stretched to fill it (the aspect
// ratio is not kept) and clipped to the inscribed oval, drawn with high-quality filtering
// and copy compositing; outside the oval it is transparent. Never a template image.
Image roundedAndScaled(Graphics& graphics, const Image& image, Size size);

// The same with the installed Service<Graphics>; without one, an image of the size with
// no renderings.
Image roundedAndScaled(const Image& image, Size size);

}  // namespace kestrum
