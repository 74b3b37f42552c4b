// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "core/shell/graphics.h"

namespace kestrum::testing {

// Graphics that measure every text at a set size and record the drawing calls.
class RecordingGraphics final : public Graphics, public GraphicsContext {
  public:
    // One entry per drawing call, in call order. Text has a rectangle of zero width and height; an
    // image has empty text and font size 0.
    struct Call {
        std::string what;  // "text" or "image"
        std::string text;
        Rect rect;  // for text: origin in x/y
        double fontSize = 0;
    };

    // Read at each measurement, so a test can change it midway.
    Size textSize{22, 17};
    // When false, no name has a symbol, which exercises the caller's path without one.
    bool hasSymbol = true;
    std::vector<Call> calls;
    std::vector<Size> imageSizes;

    Size measureText(const std::string&, const Font&) override { return textSize; }
    Image drawImage(Size size, const std::function<void(GraphicsContext&)>& draw) override {
        imageSizes.push_back(size);
        // The object is its own context: the callback runs at once, and the calls for all images
        // land in one list.
        draw(*this);
        return Image{size, {}, true};
    }
    std::vector<std::string> symbolsAsked;
    std::optional<Image> systemSymbol(const std::string& name) override {
        // Noted before the check, so names that yield nothing are recorded too.
        symbolsAsked.push_back(name);
        if (!hasSymbol) return std::nullopt;
        return Image{{12, 12}, {}, true};
    }
    // Decoding, file reading and encoding give no result whatever the input.
    std::optional<Image> decodeImage(std::span<const std::uint8_t>) override {
        return std::nullopt;
    }
    std::optional<Image> readImageFile(const std::string&) override { return std::nullopt; }
    std::optional<std::vector<std::uint8_t>> encodePNG(const Image&) override {
        return std::nullopt;
    }

    void drawText(const std::string& text, Point at, const Font& font) override {
        calls.push_back({"text", text, Rect{at.x, at.y, 0, 0}, font.pointSize});
    }
    void drawImage(const Image&, Rect into, CompositeOperation) override {
        calls.push_back({"image", "", into, 0});
    }
    // Clipping and interpolation leave no trace in the list.
    void clipToOval(Rect) override {}
    void setHighQualityInterpolation() override {}
};

}  // namespace kestrum::testing
