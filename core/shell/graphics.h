// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/shell/font.h"
#include "core/shell/geometry.h"
#include "core/shell/image.h"

namespace kestrum {

enum class CompositeOperation { sourceOver, copy };

// Drawing calls between the creation of an image and its completion. Coordinates in points.
class GraphicsContext {
  public:
    virtual ~GraphicsContext() = default;
    virtual void drawText(const std::string& text, Point at, const Font& font) = 0;
    // Draws the whole image stretched into the rectangle.
    virtual void drawImage(const Image& image, Rect into,
                           CompositeOperation op = CompositeOperation::sourceOver) = 0;
    // Restricts all later drawing to the oval inscribed in the rectangle.
    virtual void clipToOval(Rect rect) = 0;
    virtual void setHighQualityInterpolation() = 0;
    // Later drawing is painted with this opacity (1 opaque, 0 invisible).
    virtual void setAlpha(double /*alpha*/) {}
};

// The desktop's imaging: text measurement, drawing into new images, symbols, codecs.
class Graphics {
  public:
    virtual ~Graphics() = default;
    // Logical size of the text drawn in the font.
    virtual Size measureText(const std::string& text, const Font& font) = 0;
    // A new transparent image of the size, drawn by the callback once per rendering
    // scale (1x and 2x), so it stays sharp on high-density displays.
    virtual Image drawImage(Size size, const std::function<void(GraphicsContext&)>& draw) = 0;
    // A named symbol of the application's own, or none.
    virtual std::optional<Image> systemSymbol(const std::string& name) = 0;
    // Any format the desktop decodes (PNG, JPEG, ...); one 1x rendering at pixel size.
    virtual std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes) = 0;
    virtual std::optional<Image> readImageFile(const std::string& path) = 0;
    virtual std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image) = 0;
};

}  // namespace kestrum
