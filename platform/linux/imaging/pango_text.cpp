// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/imaging/pango_text.h"

#include <pango/pangocairo.h>

namespace kestrum::linux {
namespace {

// Sets text with Pango, either for measuring alone or for drawing into a cairo context. Both
// constructors create a layout, turn off metric hinting and then call configure for the font and
// text, so logicalSize and show work on a finished layout.
void useUnhintedMetrics(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    // The context takes its own copy of the options, so they can be destroyed here.
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

}  // namespace

TextLayout::TextLayout(const std::string& text, const Font& font, const std::string& uiFontFamily) {
    // The default font map is per thread, so measuring is safe from any thread.
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    useUnhintedMetrics(context);
    layout_ = pango_layout_new(context);
    // The layout holds its own reference to the context.
    g_object_unref(context);
    configure(text, font, uiFontFamily);
}

TextLayout::TextLayout(cairo_t* cr, const std::string& text, const Font& font,
                       const std::string& uiFontFamily)
    : layout_(pango_cairo_create_layout(cr)) {
    useUnhintedMetrics(pango_layout_get_context(layout_));
    // The layout already existed when its context's options changed, and Pango needs to be told so
    // that it lays out afresh.
    pango_layout_context_changed(layout_);
    configure(text, font, uiFontFamily);
}

TextLayout::~TextLayout() {
    g_object_unref(layout_);
}

void TextLayout::configure(const std::string& text, const Font& font,
                           const std::string& uiFontFamily) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(
        description, font.family == "system" ? uiFontFamily.c_str() : font.family.c_str());
    // An absolute size ignores the screen resolution; 12 points become 12 * 1024 Pango units.
    pango_font_description_set_absolute_size(description, font.pointSize * PANGO_SCALE);
    pango_layout_set_font_description(layout_, description);
    pango_font_description_free(description);

    // Pango expects valid UTF-8, so broken bytes are replaced in a new string, which the layout
    // copies before it is freed.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout_, valid, -1);
    g_free(valid);
}

Size TextLayout::logicalSize() const {
    PangoRectangle logical;
    // Only the logical box is asked for, not the ink box, so spaces count towards the width.
    pango_layout_get_extents(layout_, nullptr, &logical);
    return Size{static_cast<double>(logical.width) / PANGO_SCALE,
                static_cast<double>(logical.height) / PANGO_SCALE};
}

void TextLayout::show(cairo_t* cr) const {
    pango_cairo_show_layout(cr, layout_);
}

}  // namespace kestrum::linux
