// SPDX-License-Identifier: GPL-3.0-or-later
// Renders an application icon's SVG into the PNG sizes of the icon theme, for desktops
// and software centres that show application icons from bitmaps only:
//   render_app_icons SVG APP_ID HICOLOR_DIR
// HICOLOR_DIR gets <size>x<size>/apps/APP_ID.png for 16 to 512 px.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SVG APP_ID HICOLOR_DIR\n", argv[0]);
        return 2;
    }
    const std::string svg = argv[1], appId = argv[2], hicolor = argv[3];
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        GError* error = nullptr;
        // Rendered from the vector at each size rather than scaled from one bitmap, so
        // the small sizes stay sharp.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(svg.c_str(), size, size, &error);
        if (!pixbuf) {
            std::fprintf(stderr, "%s: %s\n", svg.c_str(), error->message);
            g_error_free(error);
            return 1;
        }
        std::string dir =
            hicolor + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        g_mkdir_with_parents(dir.c_str(), 0755);
        std::string path = dir + "/" + appId + ".png";
        bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
        g_object_unref(pixbuf);
        if (!saved) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error->message);
            g_error_free(error);
            return 1;
        }
    }
    return 0;
}
