// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "core/shell/graphics.h"

namespace kestrum::linux {

// The desktop's imaging on cairo, pango and gdk-pixbuf. The "system" font family is
// the desktop's UI font (fontconfig's "Sans" unless told otherwise); colour emoji come
// from the colour emoji font. Holds no shared state: every call is safe from any thread.
class CairoGraphics final : public Graphics {
  public:
    explicit CairoGraphics(std::string uiFontFamily = "Sans");
    // Renders every new image at these scales instead of 1x and 2x (icon exports).
    CairoGraphics(std::string uiFontFamily, std::vector<int> scales);

    Size measureText(const std::string& text, const Font& font) override;
    // Renders at 1x and 2x.
    Image drawImage(Size size, const std::function<void(GraphicsContext&)>& draw) override;
    // "antenna.radiowaves.left.and.right": the project's own 12 x 12 point antenna,
    // black, marked as a template; the status badges of status_badges.h. Other names
    // have no symbol.
    std::optional<Image> systemSymbol(const std::string& name) override;
    // Refuses images larger than 4096 x 4096 pixels without decoding their pixels.
    std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes) override;
    std::optional<Image> readImageFile(const std::string& path) override;
    // Encodes the 1x rendering (or the largest when there is none).
    std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image) override;

  private:
    std::string uiFontFamily_;
    std::vector<int> scales_{1, 2};
};

}  // namespace kestrum::linux
