// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the status image as panels show it, for the eye and for the icon theme:
//   render_status_icons FLAG APP_ID PREVIEW_DIR [HICOLOR_DIR]
// PREVIEW_DIR gets status-icon-dark.png and status-icon-light.png: each state (playing,
// paused, failed, reconnecting) at 16, 22, 24 and 32 px on a dark and on a light panel
// colour. HICOLOR_DIR gets <size>x<size>/status/APP_ID-status[-paused|-failed|-reconnecting].png
// for 16 to 256 px and scalable/status/... .svg, the themed icons the tray item names (status
// icons, so the theme's status folders rather than its application ones).
#include <cairo-svg.h>
#include <cairo.h>
#include <glib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/menu/status_bar_icon.h"
#include "core/shell/service.h"
#include "platform/linux/imaging/bitmap_surface.h"
#include "platform/linux/imaging/cairo_graphics.h"

namespace {

using namespace kestrum;

constexpr int kLargestScale = 12;  // 22 pt x 12 = 264 px, above the largest theme size
const StatusIconState kStates[] = {StatusIconState::normal, StatusIconState::paused,
                                   StatusIconState::failed, StatusIconState::reconnecting};

// Paints the large rendering scaled into the square (x, y, side).
void paintIcon(cairo_t* cr, const Bitmap& bitmap, double x, double y, double side) {
    cairo_surface_t* source = linux::surfaceReadingBitmap(bitmap);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, side / bitmap.width, side / bitmap.height);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(source);
}

bool writeSquarePNG(const Bitmap& bitmap, int size, const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    paintIcon(cr, bitmap, 0, 0, size);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

bool writePreview(const std::vector<Image>& icons, double r, double g, double b,
                  const std::string& path) {
    const int sizes[] = {16, 22, 24, 32};
    const int pad = 10;
    int width = pad, height = pad + static_cast<int>(icons.size()) * (32 + pad);
    for (int size : sizes) width += size + pad;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    int y = pad;
    for (const auto& icon : icons) {
        int x = pad;
        for (int size : sizes) {
            paintIcon(cr, *icon.bitmap(kLargestScale), x, y + (32 - size) / 2, size);
            x += size + pad;
        }
        y += 32 + pad;
    }
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

bool writeSVG(const Bitmap& bitmap, const std::string& path) {
    cairo_surface_t* surface =
        cairo_svg_surface_create(path.c_str(), kStatusIconSide, kStatusIconSide);
    cairo_t* cr = cairo_create(surface);
    paintIcon(cr, bitmap, 0, 0, kStatusIconSide);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FLAG APP_ID PREVIEW_DIR [HICOLOR_DIR]\n", argv[0]);
        return 2;
    }
    std::string flag = argv[1], appId = argv[2], previews = argv[3];
    Service<Graphics>::install(
        std::make_shared<linux::CairoGraphics>("Sans", std::vector<int>{kLargestScale}));
    std::vector<Image> icons;
    for (auto state : kStates) icons.push_back(drawStatusBarIcon(flag, state));
    for (const auto& icon : icons) {
        if (!icon.bitmap(kLargestScale)) {
            std::fprintf(stderr, "the status image could not be drawn\n");
            return 1;
        }
    }
    bool ok = writePreview(icons, 0.17, 0.17, 0.18, previews + "/status-icon-dark.png") &&
              writePreview(icons, 0.94, 0.94, 0.93, previews + "/status-icon-light.png");
    if (argc > 4) {
        std::string hicolor = argv[4];
        for (const auto& icon : icons) {
            std::string name = appId + "-" + icon.themeName;
            for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
                std::string dir =
                    hicolor + "/" + std::to_string(size) + "x" + std::to_string(size) + "/status";
                g_mkdir_with_parents(dir.c_str(), 0755);
                ok = ok &&
                     writeSquarePNG(*icon.bitmap(kLargestScale), size, dir + "/" + name + ".png");
            }
            std::string dir = hicolor + "/scalable/status";
            g_mkdir_with_parents(dir.c_str(), 0755);
            ok = ok && writeSVG(*icon.bitmap(kLargestScale), dir + "/" + name + ".svg");
        }
    }
    if (!ok) std::fprintf(stderr, "writing the renderings failed\n");
    return ok ? 0 : 1;
}
