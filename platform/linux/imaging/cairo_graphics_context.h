// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cairo.h>

#include <string>

#include "core/shell/graphics.h"

namespace kestrum::linux {

// Drawing calls of one rendering of a new image, on a cairo context already scaled
// from points to that rendering's pixels.
class CairoGraphicsContext final : public GraphicsContext {
  public:
    CairoGraphicsContext(cairo_t* cr, int scale, std::string uiFontFamily);

    void drawText(const std::string& text, Point at, const Font& font) override;
    void drawImage(const Image& image, Rect into,
                   CompositeOperation op = CompositeOperation::sourceOver) override;
    void clipToOval(Rect rect) override;
    void setHighQualityInterpolation() override;
    void setAlpha(double alpha) override { alpha_ = alpha; }

  private:
    cairo_t* cr_;
    int scale_;
    std::string uiFontFamily_;
    cairo_filter_t filter_ = CAIRO_FILTER_GOOD;
    double alpha_ = 1;
};

// The rendering of an image that best fills a target of the given pixel size: the
// smallest one at least that large, else the largest one there is.
const Bitmap* bitmapForTarget(const Image& image, double pixelWidth, double pixelHeight);

}  // namespace kestrum::linux
