// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/imaging/cairo_graphics.h"

#include "platform/linux/imaging/antenna_symbol.h"
#include "platform/linux/imaging/bitmap_surface.h"
#include "platform/linux/imaging/cairo_graphics_context.h"
#include "platform/linux/imaging/pango_text.h"
#include "platform/linux/imaging/pixbuf_decoder.h"
#include "platform/linux/imaging/png_encoder.h"
#include "platform/linux/imaging/status_badges.h"

namespace kestrum::linux {
namespace {

// Makes images by running one drawing callback once per scale and gathering the bitmaps in a
// single Image. drawImage and systemSymbol go through this helper with the object's scales, each
// pass drawing in points on a fresh surface. Measuring, decoding and PNG encoding are handed on to
// the text layout, the pixbuf decoder and the PNG encoder.
Image renderAtAllScales(Size size, const std::function<void(cairo_t*, int scale)>& draw,
                        const std::vector<int>& scales = {1, 2}) {
    Image image;
    image.size = size;
    for (int scale : scales) {
        auto bitmap = renderBitmap(size, scale, [&](cairo_t* cr) { draw(cr, scale); });
        // A scale whose surface cannot be made is left out, so the image may hold fewer bitmaps
        // than scales, or none.
        if (bitmap) image.representations.push_back(std::move(*bitmap));
    }
    return image;
}

}  // namespace

CairoGraphics::CairoGraphics(std::string uiFontFamily) : uiFontFamily_(std::move(uiFontFamily)) {}

CairoGraphics::CairoGraphics(std::string uiFontFamily, std::vector<int> scales)
    : uiFontFamily_(std::move(uiFontFamily)), scales_(std::move(scales)) {}

Size CairoGraphics::measureText(const std::string& text, const Font& font) {
    return TextLayout(text, font, uiFontFamily_).logicalSize();
}

Image CairoGraphics::drawImage(Size size, const std::function<void(GraphicsContext&)>& draw) {
    // The callback runs once for each scale and must draw the same thing every time. Each run gets
    // a new context, so an alpha or filter set in one pass does not carry into the next.
    return renderAtAllScales(
        size,
        [&](cairo_t* cr, int scale) {
            CairoGraphicsContext context(cr, scale, uiFontFamily_);
            draw(context);
        },
        scales_);
}

std::optional<Image> CairoGraphics::systemSymbol(const std::string& name) {
    if (name != "antenna.radiowaves.left.and.right") {
        bool known = false;
        // Whether the name exists is learned only by drawing it: the callback stores
        // drawStatusBadge's answer in known. If no pass ran, known stays false and the name counts
        // as having no symbol.
        Image badge = renderAtAllScales(
            Size{statusBadgeSide, statusBadgeSide},
            [&](cairo_t* cr, int) { known = drawStatusBadge(cr, name); }, scales_);
        if (!known) return std::nullopt;
        return badge;
    }
    Image symbol = renderAtAllScales(Size{antennaSymbolSide, antennaSymbolSide},
                                     [](cairo_t* cr, int) { drawAntennaSymbol(cr); });
    symbol.isTemplate = true;
    return symbol;
}

std::optional<Image> CairoGraphics::decodeImage(std::span<const std::uint8_t> bytes) {
    return decodeImageBytes(bytes);
}

std::optional<Image> CairoGraphics::readImageFile(const std::string& path) {
    return decodeImageFile(path);
}

std::optional<std::vector<std::uint8_t>> CairoGraphics::encodePNG(const Image& image) {
    const Bitmap* bitmap = image.bitmap(1);
    if (!bitmap) return std::nullopt;
    return encodeBitmapAsPNG(*bitmap);
}

}  // namespace kestrum::linux
