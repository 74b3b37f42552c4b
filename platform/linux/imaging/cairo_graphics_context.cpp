// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/imaging/cairo_graphics_context.h"

#include <cmath>

#include "platform/linux/imaging/bitmap_surface.h"
#include "platform/linux/imaging/pango_text.h"

namespace kestrum::linux {

// Draws text, images and oval clips for one rendering of an image, in points on an already scaled
// cairo context. drawImage converts its target to real pixels, lets bitmapForTarget choose a
// bitmap and paints it through a surface that borrows the pixels. Alpha and filter are kept in the
// object and affect later calls. Drawing calls restore the cairo state they change, while an oval
// clip stays in force for what follows.
const Bitmap* bitmapForTarget(const Image& image, double pixelWidth, double pixelHeight) {
    const Bitmap* fitting = nullptr;
    const Bitmap* largest = nullptr;
    for (const auto& rep : image.representations) {
        if (rep.width <= 0 || rep.height <= 0) continue;
        if (!largest || rep.width * rep.height > largest->width * largest->height) largest = &rep;
        // Of squares 16, 32 and 64 pixels wide, a target of 20 takes the 32 and a target of 100
        // falls back to the 64. The small tolerance keeps rounding noise from rejecting an exact
        // fit.
        if (rep.width + 1e-6 >= pixelWidth && rep.height + 1e-6 >= pixelHeight &&
            (!fitting || rep.width * rep.height < fitting->width * fitting->height)) {
            fitting = &rep;
        }
    }
    return fitting ? fitting : largest;
}

CairoGraphicsContext::CairoGraphicsContext(cairo_t* cr, int scale, std::string uiFontFamily)
    : cr_(cr), scale_(scale), uiFontFamily_(std::move(uiFontFamily)) {}

void CairoGraphicsContext::drawText(const std::string& text, Point at, const Font& font) {
    TextLayout layout(cr_, text, font, uiFontFamily_);
    cairo_save(cr_);
    // Text without a colour of its own is drawn in black; colour glyphs keep theirs.
    cairo_set_source_rgb(cr_, 0, 0, 0);
    // The text is collected in a group and faded once as a whole, so overlapping glyphs do not
    // show through each other and colour glyphs fade too.
    if (alpha_ < 1) cairo_push_group(cr_);
    cairo_move_to(cr_, at.x, at.y);
    layout.show(cr_);
    if (alpha_ < 1) {
        cairo_pop_group_to_source(cr_);
        cairo_paint_with_alpha(cr_, alpha_);
    }
    cairo_restore(cr_);
}

void CairoGraphicsContext::drawImage(const Image& image, Rect into, CompositeOperation op) {
    // A zero scale further down would put the cairo context into an error state that blocks all
    // later drawing.
    if (!(into.width > 0) || !(into.height > 0)) return;
    const Bitmap* bitmap = bitmapForTarget(image, into.width * scale_, into.height * scale_);
    if (!bitmap) return;
    cairo_surface_t* source = surfaceReadingBitmap(*bitmap);
    if (!source) return;

    cairo_save(cr_);
    // Confining the paint to the target rectangle keeps "copy" from clearing the rest
    // of the image, and lets the padded edges stay opaque under filtering.
    cairo_rectangle(cr_, into.x, into.y, into.width, into.height);
    cairo_clip(cr_);
    cairo_translate(cr_, into.x, into.y);
    // From here one unit is one bitmap pixel: 64 pixels across 16 points give a factor of 0.25.
    cairo_scale(cr_, into.width / bitmap->width, into.height / bitmap->height);
    cairo_set_source_surface(cr_, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr_);
    // Filter and extend belong to the pattern that setting the source just created, so they must
    // be set after it.
    cairo_pattern_set_filter(pattern, filter_);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_operator(
        cr_, op == CompositeOperation::copy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr_, alpha_);
    cairo_restore(cr_);
    cairo_surface_destroy(source);
}

void CairoGraphicsContext::clipToOval(Rect rect) {
    // A path left over from earlier drawing would otherwise become part of the clip.
    cairo_new_path(cr_);
    if (rect.width > 0 && rect.height > 0) {
        cairo_save(cr_);
        cairo_translate(cr_, rect.x + rect.width / 2, rect.y + rect.height / 2);
        cairo_scale(cr_, rect.width / 2, rect.height / 2);
        cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
        // Restoring undoes the scaling but keeps the path, which cairo does not save with the
        // state.
        cairo_restore(cr_);
    }
    // An empty path clips everything away, as an empty oval should.
    cairo_clip(cr_);
}

void CairoGraphicsContext::setHighQualityInterpolation() {
    filter_ = CAIRO_FILTER_BEST;
}

}  // namespace kestrum::linux
