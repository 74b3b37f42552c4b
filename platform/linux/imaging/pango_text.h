// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <string>

#include "core/shell/font.h"
#include "core/shell/geometry.h"

namespace kestrum::linux {

// Text set in the desktop's fonts. Sizes are absolute, in points of the image being
// drawn (one point is one pixel at 1x), and glyph metrics are unhinted so a text
// measures the same at every rendering scale.
class TextLayout {
  public:
    // Measures without drawing.
    TextLayout(const std::string& text, const Font& font, const std::string& uiFontFamily);
    // Lays out for drawing into cr, following its transformation.
    TextLayout(cairo_t* cr, const std::string& text, const Font& font,
               const std::string& uiFontFamily);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The logical box: advance width and line height.
    Size logicalSize() const;
    // Draws with the layout's top left at the current point of cr.
    void show(cairo_t* cr) const;

  private:
    void configure(const std::string& text, const Font& font, const std::string& uiFontFamily);

    PangoLayout* layout_ = nullptr;
};

}  // namespace kestrum::linux
