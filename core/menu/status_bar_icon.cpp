// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/status_bar_icon.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/graphics.h"
#include "core/shell/rendered_image_store.h"
#include "core/shell/service.h"

namespace kestrum {
namespace {

// The box the glyph actually inks, in points: a text's logical box has room above and
// below (and colour emoji more than most), which would shrink the flag for nothing.
std::optional<Rect> inkBox(const Image& image) {
    const Bitmap* bitmap = image.bitmap(2);
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return std::nullopt;
    int left = bitmap->width, top = bitmap->height, right = -1, bottom = -1;
    for (int y = 0; y < bitmap->height; ++y) {
        for (int x = 0; x < bitmap->width; ++x) {
            if ((bitmap->pixel(x, y) >> 24) < 16) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    double perPoint = image.size.width > 0 ? bitmap->width / image.size.width : bitmap->scale;
    return Rect{left / perPoint, top / perPoint, (right + 1 - left) / perPoint,
                (bottom + 1 - top) / perPoint};
}

// Everything the picture depends on besides the fonts: the flag, the state and the
// drawing's own measures (a change of them must not bring back an old picture).
std::string storeKey(const std::string& flag, StatusIconState state) {
    std::string key = "status-bar-icon 1 " + std::to_string(kStatusIconSide) + " " +
                      std::to_string(kFlagDrawingFontSize) + " " +
                      std::to_string(kDimmedFlagAlpha) + " " + statusIconThemeName(state) + " ";
    return key + flag;
}

}  // namespace

const char* statusBadgeName(StatusIconState state) {
    switch (state) {
        case StatusIconState::paused:
            return kPausedBadgeName;
        case StatusIconState::failed:
            return kFailedBadgeName;
        case StatusIconState::reconnecting:
            return kReconnectingBadgeName;
        case StatusIconState::normal:
            break;
    }
    return kAntennaBadgeName;
}

std::string statusIconThemeName(StatusIconState state) {
    switch (state) {
        case StatusIconState::paused:
            return "status-paused";
        case StatusIconState::failed:
            return "status-failed";
        case StatusIconState::reconnecting:
            return "status-reconnecting";
        case StatusIconState::normal:
            break;
    }
    return "status";
}

Image drawStatusBarIcon(const std::string& flag, StatusIconState state) {
    auto graphics = Service<Graphics>::get();
    if (!graphics) return Image{};
    // Every menu rebuild asks for the image; text layout and the pixel scan cost far
    // more than the rest of a rebuild, and the picture only depends on these inputs.
    // Main thread only, like all drawing of the status item.
    struct Drawn {
        std::weak_ptr<Graphics> graphics;
        std::string flag;
        StatusIconState state;
        Image image;
    };
    static std::vector<Drawn> drawn;
    for (const auto& entry : drawn) {
        if (entry.graphics.lock() == graphics && entry.flag == flag && entry.state == state)
            return entry.image;
    }
    auto remember = [&](const Image& image) {
        if (drawn.size() >= 8) drawn.erase(drawn.begin());
        drawn.push_back({graphics, flag, state, image});
    };
    // The picture of an earlier run: the first one is on the way to the tray item, and
    // laying the flag out would first have to start the font system.
    auto store = Service<RenderedImageStore>::get();
    const std::string key = storeKey(flag, state);
    if (store) {
        if (auto kept = store->find(key)) {
            remember(*kept);
            return *kept;
        }
    }
    Font font = Font::systemFont(kFlagDrawingFontSize);
    Size text = graphics->measureText(flag, font);
    Image flagImage = graphics->drawImage(text, [&](GraphicsContext& context) {
        context.drawText(flag, Point{0, 0}, font);
    });
    // Fit the inked flag into its area, keeping its proportions, centred across and
    // standing at the top.
    std::optional<Rect> flagRect;
    if (auto ink = inkBox(flagImage); ink && ink->width > 0 && ink->height > 0) {
        double scale =
            std::min(kStatusFlagArea.width / ink->width, kStatusFlagArea.height / ink->height);
        double inkX = kStatusFlagArea.x + (kStatusFlagArea.width - ink->width * scale) * 0.5;
        double inkY = kStatusFlagArea.y;
        flagRect = Rect{inkX - ink->x * scale, inkY - ink->y * scale, text.width * scale,
                        text.height * scale};
    }
    auto badge = graphics->systemSymbol(statusBadgeName(state));
    Image image =
        graphics->drawImage(Size{kStatusIconSide, kStatusIconSide}, [&](GraphicsContext& context) {
            context.setHighQualityInterpolation();
            if (flagRect) {
                if (state != StatusIconState::normal) context.setAlpha(kDimmedFlagAlpha);
                context.drawImage(flagImage, *flagRect);
                context.setAlpha(1);
            }
            if (badge) context.drawImage(*badge, kStatusBadgeRect);
        });
    image.isTemplate = false;
    image.themeName = statusIconThemeName(state);
    remember(image);
    if (store) store->keep(key, image);
    return image;
}

}  // namespace kestrum
