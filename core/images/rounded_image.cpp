// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/images/rounded_image.h"

#include "core/shell/service.h"

namespace kestrum {

// Redraws a picture through an oval clip into a new image. The clip and filtering are set before
// the draw because they affect only what is drawn after them; the second overload looks up the
// graphics service and delegates here.
Image roundedAndScaled(Graphics& graphics, const Image& image, Size size) {
    const Rect whole{0, 0, size.width, size.height};
    Image rounded = graphics.drawImage(size, [&](GraphicsContext& context) {
        context.clipToOval(whole);
        context.setHighQualityInterpolation();
        context.drawImage(image, whole, CompositeOperation::copy);
    });
    rounded.isTemplate = false;
    return rounded;
}

Image roundedAndScaled(const Image& image, Size size) {
    if (auto graphics = Service<Graphics>::get()) return roundedAndScaled(*graphics, image, size);
    Image empty;
    empty.size = size;
    return empty;
}

}  // namespace kestrum
