// SPDX-License-Identifier: GPL-3.0-or-later
// Rendered pictures kept across runs: the status image comes back from the store without
// drawing anything, and a change of the font setup, another key or a damaged file never
// brings back a wrong picture.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/menu/status_bar_icon.h"
#include "core/shell/graphics.h"
#include "core/shell/service.h"
#include "platform/linux/imaging/cairo_graphics.h"
#include "platform/linux/imaging/image_file_store.h"

namespace kestrum {
namespace {

namespace fs = std::filesystem;
using linux::ImageFileStore;

struct ScratchFolder {
    ScratchFolder() {
        gchar* made = g_dir_make_tmp("kestrum-store-XXXXXX", nullptr);
        path = made;
        g_free(made);
    }
    ~ScratchFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    fs::path path;
};

// A desktop whose drawing does nothing but count: what it returns is blank.
class CountingGraphics final : public Graphics {
  public:
    int calls = 0;
    Size measureText(const std::string&, const Font&) override {
        ++calls;
        return {};
    }
    Image drawImage(Size, const std::function<void(GraphicsContext&)>&) override {
        ++calls;
        return {};
    }
    std::optional<Image> systemSymbol(const std::string&) override {
        ++calls;
        return std::nullopt;
    }
    std::optional<Image> decodeImage(std::span<const std::uint8_t>) override { return {}; }
    std::optional<Image> readImageFile(const std::string&) override { return {}; }
    std::optional<std::vector<std::uint8_t>> encodePNG(const Image&) override { return {}; }
};

Image sample() {
    Image image;
    image.size = {2, 1};
    image.themeName = "status";
    image.representations.push_back({1, 2, 1, {0xff102030u, 0x80000000u}});
    image.representations.push_back({2, 4, 2, std::vector<std::uint32_t>(8, 0xffffffffu)});
    return image;
}

bool same(const Image& a, const Image& b) {
    if (!(a.size == b.size) || a.isTemplate != b.isTemplate || a.themeName != b.themeName ||
        a.representations.size() != b.representations.size())
        return false;
    for (std::size_t i = 0; i < a.representations.size(); ++i) {
        const Bitmap &x = a.representations[i], &y = b.representations[i];
        if (x.scale != y.scale || x.width != y.width || x.height != y.height ||
            x.pixels != y.pixels)
            return false;
    }
    return true;
}

class ImageFileStoreTest : public ::testing::Test {
  protected:
    ImageFileStore::FontPlaces places() { return {{fonts.path}, {fonts.path / "conf"}}; }
    ScratchFolder cache;
    ScratchFolder fonts;
};

TEST_F(ImageFileStoreTest, KeepsAPictureForItsKeyOnlyAndUntilTheFontsChange) {
    ImageFileStore store(cache.path / "images", places());
    store.keep("flag paused", sample());
    auto found = ImageFileStore(cache.path / "images", places()).find("flag paused");
    ASSERT_TRUE(found) << "not kept for the next run";
    EXPECT_TRUE(same(*found, sample()));
    EXPECT_FALSE(store.find("flag failed"));

    // A font installed in a new folder, and an edited configuration file.
    fs::create_directories(fonts.path / "truetype" / "emoji");
    EXPECT_FALSE(ImageFileStore(cache.path / "images", places()).find("flag paused"));
    ImageFileStore(cache.path / "images", places()).keep("flag paused", sample());
    fs::create_directories(fonts.path / "conf");
    g_usleep(20000);  // a file time the folder's cannot equal
    std::ofstream(fonts.path / "conf" / "local.conf") << "<fontconfig/>";
    EXPECT_FALSE(ImageFileStore(cache.path / "images", places()).find("flag paused"));
}

TEST_F(ImageFileStoreTest, ADamagedFileIsNoPicture) {
    ImageFileStore store(cache.path / "images", places());
    store.keep("flag", sample());
    std::string path = store.pathFor("flag");
    auto size = fs::file_size(path);
    for (auto cut : {std::uintmax_t{0}, std::uintmax_t{7}, size / 2, size - 1}) {
        store.keep("flag", sample());
        fs::resize_file(path, cut);
        EXPECT_FALSE(store.find("flag")) << "cut to " << cut << " bytes";
    }
    store.keep("flag", sample());
    std::ofstream(path, std::ios::app) << "x";
    EXPECT_FALSE(store.find("flag")) << "trailing bytes";
}

// The start path: the status image of an earlier run comes back without any drawing
// (no text layout, hence no font system), the same pixels the drawing gave.
TEST_F(ImageFileStoreTest, TheStatusImageOfAnEarlierRunIsNotDrawnAgain) {
    auto store = std::make_shared<ImageFileStore>(cache.path / "images", places());
    Service<RenderedImageStore>::install(store);
    Service<Graphics>::install(std::make_shared<linux::CairoGraphics>());
    Image drawn = drawStatusBarIcon("🇨🇿", StatusIconState::paused);
    ASSERT_FALSE(drawn.representations.empty());

    auto counting = std::make_shared<CountingGraphics>();
    Service<Graphics>::install(counting);
    Image kept = drawStatusBarIcon("🇨🇿", StatusIconState::paused);
    EXPECT_EQ(counting->calls, 0);
    EXPECT_TRUE(same(kept, drawn));
    // Another state has no picture yet: it is drawn.
    drawStatusBarIcon("🇨🇿", StatusIconState::failed);
    EXPECT_GT(counting->calls, 0);

    Service<Graphics>::install(nullptr);
    Service<RenderedImageStore>::install(nullptr);
}

}  // namespace
}  // namespace kestrum
