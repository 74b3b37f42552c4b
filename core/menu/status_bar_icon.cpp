#include "core/menu/status_bar_icon.h"

#include <algorithm>

#include "core/shell/graphics.h"
#include "core/shell/service.h"

namespace kestrum {

Image drawStatusBarIcon(const std::string& flag) {
    auto graphics = Service<Graphics>::get();
    if (!graphics) return Image{};
    Font font = Font::systemFont(kFlagFontSize);
    Size text = graphics->measureText(flag, font);
    auto symbol = graphics->systemSymbol(kAntennaSymbolName);
    double height = std::max(kAntennaSymbolSize, text.height);
    Size size{text.width + kFlagSymbolGap + kAntennaSymbolSize, height};
    Image image = graphics->drawImage(size, [&](GraphicsContext& context) {
        context.drawText(flag, Point{0, (height - text.height) * 0.5}, font);
        if (symbol) {
            context.drawImage(*symbol, Rect{text.width + kFlagSymbolGap, (height - kAntennaSymbolSize) * 0.5,
                                            kAntennaSymbolSize, kAntennaSymbolSize});
        }
    });
    image.isTemplate = false;
    return image;
}

}  // namespace kestrum
