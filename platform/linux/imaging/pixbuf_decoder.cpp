// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/imaging/pixbuf_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace kestrum::linux {
namespace {

// Decodes image bytes or a file into a single bitmap through gdk-pixbuf's incremental loader. Both
// entry points pass their data to LimitedLoader's write and, if nothing was refused, call finish
// once to close the loader and convert the picture. Signals raised while decoding record a refused
// size and the lowest row reached, which write and finish then check. This chunk size serves both
// the file buffer and the slices given to the loader.
constexpr std::size_t chunkSize = 64 * 1024;

// Straight RGB(A) bytes to premultiplied native ARGB32.
Bitmap bitmapFromPixbuf(GdkPixbuf* pixbuf) {
    Bitmap bitmap;
    bitmap.width = gdk_pixbuf_get_width(pixbuf);
    bitmap.height = gdk_pixbuf_get_height(pixbuf);
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < bitmap.height; ++y) {
        // Rows are found by the stride, since gdk-pixbuf may pad them at the end.
        const guchar* row = data + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < bitmap.width; ++x) {
            const guchar* p = row + static_cast<std::size_t>(x) * channels;
            std::uint32_t a = hasAlpha ? p[3] : 255;
            // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255, so 100.
            // A full 255 gives exactly the alpha, so no channel exceeds it, as premultiplied
            // pixels require.
            auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            bitmap.pixels[static_cast<std::size_t>(y) * bitmap.width + x] =
                (a << 24) | (premultiply(p[0]) << 16) | (premultiply(p[1]) << 8) |
                premultiply(p[2]);
        }
    }
    return bitmap;
}

// Feeds a loader chunk by chunk and stops as soon as the announced size is refused.
class LimitedLoader {
  public:
    // The signals keep this object's address, so it must stay where it is; copying is therefore
    // ruled out below.
    LimitedLoader() : loader_(gdk_pixbuf_loader_new()) {
        g_signal_connect(loader_, "size-prepared", G_CALLBACK(onSizePrepared), this);
        g_signal_connect(loader_, "area-updated", G_CALLBACK(onAreaUpdated), this);
    }
    ~LimitedLoader() {
        // gdk-pixbuf wants a loader closed before its last reference goes, also when decoding was
        // given up. The flag prevents a second close after finish.
        if (!closed_) gdk_pixbuf_loader_close(loader_, nullptr);
        g_object_unref(loader_);
    }
    LimitedLoader(const LimitedLoader&) = delete;
    LimitedLoader& operator=(const LimitedLoader&) = delete;

    // False once the data is broken or the image refused.
    bool write(const std::uint8_t* data, std::size_t length) {
        if (refused_ || failed_) return false;
        // The signal handlers run inside the loader's write, so refused_ can change between
        // chunks. 150 KiB go in as 64, 64 and 22.
        for (std::size_t offset = 0; offset < length && !refused_; offset += chunkSize) {
            std::size_t n = std::min(chunkSize, length - offset);
            if (!gdk_pixbuf_loader_write(loader_, data + offset, n, nullptr)) failed_ = true;
            if (failed_) return false;
        }
        return !refused_;
    }

    std::optional<Image> finish() {
        closed_ = true;
        // Closing can still decode data and raise signals, so the flags and the lowest row are
        // judged only after it.
        bool complete = gdk_pixbuf_loader_close(loader_, nullptr);
        if (refused_ || failed_ || !complete) return std::nullopt;
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader_);
        if (!pixbuf) return std::nullopt;
        // Some format loaders accept data that ends early and leave the missing rows
        // blank; only a picture decoded down to its last row is whole.
        if (decodedBottom_ < gdk_pixbuf_get_height(pixbuf)) return std::nullopt;
        // This returns a reference of its own, released on every path below, while the loader's
        // pixbuf is only borrowed.
        GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(pixbuf);
        if (!upright) return std::nullopt;
        // The earlier check saw the announced size; this one looks at the picture that really came
        // out.
        if (gdk_pixbuf_get_width(upright) > maxDecodedImageSide ||
            gdk_pixbuf_get_height(upright) > maxDecodedImageSide) {
            g_object_unref(upright);
            return std::nullopt;
        }
        Image image;
        image.representations.push_back(bitmapFromPixbuf(upright));
        // At 1x one point is one pixel, so the pixel sides serve as the size in points.
        image.size = Size{static_cast<double>(image.representations[0].width),
                          static_cast<double>(image.representations[0].height)};
        g_object_unref(upright);
        return image;
    }

  private:
    static void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer self) {
        if (width > 0 && height > 0 && width <= maxDecodedImageSide &&
            height <= maxDecodedImageSide) {
            return;
        }
        // The flag makes write stop feeding data and finish return nothing.
        static_cast<LimitedLoader*>(self)->refused_ = true;
        // A zero target size makes the format loaders stop before allocating pixels.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }

    static void onAreaUpdated(GdkPixbufLoader*, int, int y, int, int height, gpointer self) {
        auto* loader = static_cast<LimitedLoader*>(self);
        // Keeps the lowest bottom edge seen, because a picture may arrive in several areas or
        // passes: rows 0 to 9 and then 10 to 19 give 20.
        loader->decodedBottom_ = std::max(loader->decodedBottom_, y + height);
    }

    GdkPixbufLoader* loader_;
    int decodedBottom_ = 0;
    bool refused_ = false;
    bool failed_ = false;
    bool closed_ = false;
};

}  // namespace

std::optional<Image> decodeImageBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    LimitedLoader loader;
    if (!loader.write(bytes.data(), bytes.size())) return std::nullopt;
    return loader.finish();
}

std::optional<Image> decodeImageFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    LimitedLoader loader;
    std::vector<std::uint8_t> buffer(chunkSize);
    bool any = false;
    while (file) {
        file.read(reinterpret_cast<char*>(buffer.data()),
                  static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and ends the stream but still delivers bytes, so
        // the count decides, not the stream's state.
        auto n = static_cast<std::size_t>(file.gcount());
        if (n == 0) break;
        any = true;
        // A refused picture ends the reading here, without going through the rest of the file.
        if (!loader.write(buffer.data(), n)) return std::nullopt;
    }
    // An empty file has nothing to decode, and after a read error the data may be cut off, so
    // neither reaches finish.
    if (!any || file.bad()) return std::nullopt;
    return loader.finish();
}

}  // namespace kestrum::linux
