// SPDX-License-Identifier: GPL-3.0-or-later
// The image cache with the desktop's real parts: cairo/gdk-pixbuf imaging, the libcurl
// session against a server on 127.0.0.1, and the GLib main loop.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/images/radio_image_cache.h"
#include "core/shell/app_identity.h"
#include "platform/linux/curl/curl_url_session.h"
#include "platform/linux/files/linux_host_system.h"
#include "platform/linux/imaging/cairo_graphics.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "tests/support/desktop_env.h"
#include "tests/support/recording_http_server.h"

namespace kestrum {
namespace {

namespace fs = std::filesystem;
using testing::HTTPReply;
using testing::RecordedHTTPRequest;
using testing::RecordingHTTPServer;

// Drives the radio image cache through real downloads, files and drawing. Most tests call ask(),
// which requests a picture and runs the main loop until the callback has fired, then check the
// answer, the files in the folder and the server's request count. The fixture installs the
// services before each test body and starts a local server that picks its reply by path. The
// source pictures are built here pixel by pixel, so the expected colours and sizes are known
// beforehand.
constexpr std::uint32_t red = 0xFFFF0000;
constexpr std::uint32_t green = 0xFF00FF00;
constexpr std::uint32_t blue = 0xFF0000FF;
constexpr std::uint32_t yellow = 0xFFFFFF00;

// Four opaque quadrants: red and green on top, blue and yellow below.
Bitmap quadrants(int width, int height) {
    // Scale 1, with the pixels appended row by row from the top, so y has to stay the outer loop.
    // A 40x20 picture changes colour at x = 20 and y = 10; with an odd side the integer division
    // gives the extra column or row to the right or lower half.
    Bitmap bitmap{1, width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool left = x < width / 2;
            bool top = y < height / 2;
            bitmap.pixels.push_back(top ? (left ? red : green) : (left ? blue : yellow));
        }
    }
    return bitmap;
}

std::string png(const Bitmap& bitmap) {
    Image image{{double(bitmap.width), double(bitmap.height)}, {bitmap}, false};
    auto bytes = linux::CairoGraphics().encodePNG(image);
    // A failed encoding becomes an empty string, so a test sees it as an empty download instead of
    // dereferencing nothing.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A solid orange JPEG, as a photo-like channel picture would come.
std::string jpeg(int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    // gdk-pixbuf takes the fill as RGBA while the bitmaps here are ARGB: 0xFF8000FF is the colour
    // a test later looks for as 0xFFFF8000.
    gdk_pixbuf_fill(pixbuf, 0xFF8000FF);
    gchar* buffer = nullptr;
    gsize length = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "jpeg", nullptr, "quality", "95", nullptr);
    // JPEG data contains zero bytes, so the length must be passed along. The string is a copy,
    // which lets the buffer be freed on the next line.
    std::string bytes(buffer, length);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

std::uint32_t alpha(std::uint32_t pixel) {
    return pixel >> 24;
}

// Whether the pixel is, up to filtering at edges, the colour.
bool near(std::uint32_t pixel, std::uint32_t colour) {
    // Compares all four bytes, alpha included, each with a tolerance of 40. Against red
    // 0xFFFF0000, 0xFFE01010 passes with differences of 0, 31, 16 and 16, while an even mix of red
    // and green, 0xFF808000, fails by 127.
    for (int shift = 0; shift < 32; shift += 8) {
        int a = (pixel >> shift) & 0xFF;
        int b = (colour >> shift) & 0xFF;
        if (std::abs(a - b) > 40) return false;
    }
    return true;
}

// What the callback recorded. An empty image means both "not answered yet" and "answered with
// nothing", so only calls tells the two apart; it also shows a callback that ran more than once.
struct Answer {
    int calls = 0;
    bool beforeReturn = false;
    bool onMainThread = false;
    std::optional<Image> image;
};

// Asks the cache and, when the answer does not come at once, runs the main loop until it does.
std::shared_ptr<Answer> ask(RadioImageCache& cache, const std::string& identifier,
                            std::optional<std::string> url) {
    auto answer = std::make_shared<Answer>();
    // Stays false for as long as cache.image() is running, so a callback made from inside that
    // call sets beforeReturn and one made later from the main loop does not.
    auto returned = std::make_shared<bool>(false);
    const auto mainThread = std::this_thread::get_id();
    // Captures the shared pointers by value: if the wait below times out, a late callback still
    // has valid objects to write to.
    cache.image(identifier, std::move(url), [=](std::optional<Image> image) {
        ++answer->calls;
        answer->beforeReturn = !*returned;
        answer->onMainThread = std::this_thread::get_id() == mainThread;
        answer->image = std::move(image);
    });
    *returned = true;
    // The 30 seconds are only a ceiling. EXPECT is used because ASSERT cannot return from a
    // function with a result; after a timeout the caller gets an Answer with calls at 0.
    EXPECT_TRUE(testing::spinUntil([&] { return answer->calls > 0; }, std::chrono::seconds(30)));
    return answer;
}

// Bare names in no particular order, subfolders and hidden files included. The folder has to
// exist, since directory_iterator throws otherwise.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Members are initialised in the order they are declared, and the tests rely on it: picture exists
// before the server whose handler reads it, and home before folder, whose path is built from it.
class RadioImageCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Service<Dispatcher>::install(std::make_shared<linux::GLibDispatcher>());
        Service<Graphics>::install(std::make_shared<linux::CairoGraphics>());
        Service<URLSession>::install(std::make_shared<linux::CurlURLSession>());
        Service<HostSystem>::install(std::make_shared<linux::LinuxHostSystem>());
    }
    // Takes the services away in the reverse order of SetUp, so that none carries over into the
    // next test.
    void TearDown() override {
        Service<HostSystem>::install(nullptr);
        Service<URLSession>::install(nullptr);
        Service<Graphics>::install(nullptr);
        Service<Dispatcher>::install(nullptr);
    }

    // Picks a port nobody listens on, so the connection itself fails instead of bringing an error
    // status. Such a request never shows up in the fixture server's count.
    std::string downURL() const {
        return "http://127.0.0.1:" + std::to_string(testing::unusedLocalPort()) + "/gone.png";
    }

    // Twice as wide as high, so that squeezing, cropping and keeping the proportions each give a
    // different result in the circle.
    const std::string picture = png(quadrants(40, 20));
    RecordingHTTPServer server{[this](const RecordedHTTPRequest& request) {
        if (request.target == "/picture.png") return HTTPReply::answer(200, "image/png", picture);
        if (request.target == "/photo.jpg")
            return HTTPReply::answer(200, "image/jpeg", jpeg(30, 16));
        if (request.target == "/error") {
            return HTTPReply::answer(404, "text/html", "<html><body>Not found</body></html>");
        }
        // The reply starts from the complete picture and the delivery breaks off, unlike
        // /half-a-picture below, whose shortened body arrives whole.
        if (request.target == "/cut-short") {
            auto reply = HTTPReply::answer(200, "image/png", picture);
            reply.behaviour = HTTPReply::Behaviour::truncate;
            return reply;
        }
        if (request.target == "/half-a-picture") {
            return HTTPReply::answer(200, "image/png", picture.substr(0, picture.size() / 2));
        }
        // Only the width is over the limit: 5000 x 2 is just 10,000 pixels, so the refusal cannot
        // come from the total size.
        if (request.target == "/too-wide") {
            return HTTPReply::answer(200, "image/png", png(quadrants(5000, 2)));
        }
        // Every other path, /empty among them, gets a successful status with no body.
        return HTTPReply::answer(200, "image/png", "");
    }};
    testing::TemporaryDirectory home;
    const std::string folder = home.path() + "/ChannelImages";
};

TEST_F(RadioImageCacheTest, ASecondRequestIsAnsweredFromMemoryAtOnce) {
    RadioImageCache cache(folder);
    auto first = ask(cache, "radio", server.url("/picture.png"));
    EXPECT_FALSE(first->beforeReturn) << "a download answers later";
    EXPECT_TRUE(first->onMainThread);
    ASSERT_TRUE(first->image);
    ASSERT_TRUE(fs::exists(cache.filePath("radio")));

    // Neither the disk nor the network can help now: only memory can answer.
    fs::remove(cache.filePath("radio"));
    // If memory did not answer, the file would be missing and the download would fail, so an image
    // here can have come from nowhere else.
    auto second = ask(cache, "radio", downURL());
    EXPECT_TRUE(second->beforeReturn);
    ASSERT_TRUE(second->image);
    EXPECT_EQ(second->image->bitmap(1)->pixels, first->image->bitmap(1)->pixels);
    EXPECT_EQ(server.requestCount(), 1u);
    // An answer from memory does not write the file again.
    EXPECT_FALSE(fs::exists(cache.filePath("radio")));
    // ask() has waited for at least one call on each side, so a sum of 2 means exactly one
    // callback per request.
    EXPECT_EQ(first->calls + second->calls, 2);
}

TEST_F(RadioImageCacheTest, AFreshCacheAnswersFromDiskWithoutARequest) {
    {
        // Lives in its own block so that its memory is gone before the next cache is made; only
        // the file remains.
        RadioImageCache earlierRun(folder);
        ASSERT_TRUE(ask(earlierRun, "radio", server.url("/picture.png"))->image);
    }
    RadioImageCache cache(folder);
    // The address works, so a needless download would succeed unnoticed by the image check; the
    // request count below is what rules it out.
    auto answer = ask(cache, "radio", server.url("/picture.png"));
    EXPECT_TRUE(answer->beforeReturn);
    ASSERT_TRUE(answer->image);
    // The file holds the picture at 40x20, so the reduction to 18x18 points is also done when
    // loading from disk.
    EXPECT_EQ(answer->image->size, (Size{18, 18}));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(RadioImageCacheTest, NoPictureAnywhereAndNoAddressIsAbsentAtOnce) {
    RadioImageCache cache(folder);
    auto answer = ask(cache, "unknown", std::nullopt);
    EXPECT_TRUE(answer->beforeReturn);
    EXPECT_FALSE(answer->image);
    // Listing the folder also shows that the cache has created it, although nothing was stored.
    EXPECT_TRUE(filesIn(folder).empty());
}

TEST_F(RadioImageCacheTest, AWidePictureIsSqueezedWholeIntoTheCircle) {
    RadioImageCache cache(folder);
    auto answer = ask(cache, "wide", server.url("/picture.png"));
    ASSERT_TRUE(answer->image);
    EXPECT_EQ(answer->image->size, (Size{18, 18}));
    EXPECT_FALSE(answer->image->isTemplate);
    const Bitmap* bitmap = answer->image->bitmap(1);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width, 18);
    ASSERT_EQ(bitmap->height, 18);

    // The circle has its centre at (9, 9) and a radius of 9. Even the inner corner of pixel (1,
    // 1), the point (2, 2), is about 9.9 away, so these pixels lie wholly outside and must be
    // fully transparent.
    for (auto [x, y] : {std::pair{0, 0}, {17, 0}, {0, 17}, {17, 17}, {1, 1}, {16, 16}}) {
        EXPECT_EQ(alpha(bitmap->pixel(x, y)), 0u) << "corner " << x << "," << y;
    }
    // Each quadrant of the picture fills a quadrant of the circle: stretched, not cropped.
    EXPECT_TRUE(near(bitmap->pixel(5, 5), red));
    // The seams between the quadrants fall at 9 in both directions; 5 and 12 are far enough from
    // them that filtering does not mix the colours.
    EXPECT_TRUE(near(bitmap->pixel(12, 5), green));
    EXPECT_TRUE(near(bitmap->pixel(5, 12), blue));
    EXPECT_TRUE(near(bitmap->pixel(12, 12), yellow));
    // Kept proportions would leave the top and bottom of the circle empty.
    EXPECT_EQ(alpha(bitmap->pixel(8, 1)), 255u);
    // With its proportions kept, the picture would be 18x9 and cover only heights 4.5 to 13.5,
    // leaving rows 1 and 16 transparent.
    EXPECT_EQ(alpha(bitmap->pixel(9, 16)), 255u);
    // Nor is it squeezed into less than the circle's width.
    EXPECT_EQ(alpha(bitmap->pixel(1, 9)), 255u);
    EXPECT_EQ(alpha(bitmap->pixel(16, 8)), 255u);
}

TEST_F(RadioImageCacheTest, TheFileHoldsThePictureAtItsDownloadedSize) {
    RadioImageCache cache(folder);
    ASSERT_TRUE(ask(cache, "radio", server.url("/picture.png"))->image);
    // Reads the file directly instead of asking the cache, which would return the 18x18 version.
    auto stored = Service<Graphics>::get()->readImageFile(cache.filePath("radio"));
    ASSERT_TRUE(stored);
    const Bitmap* bitmap = stored->bitmap(1);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 40);
    EXPECT_EQ(bitmap->height, 20);
    // An exact comparison is possible because PNG is lossless and every pixel is opaque.
    EXPECT_EQ(bitmap->pixels, quadrants(40, 20).pixels);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"radio.png"}) << "no temporary left";
}

TEST_F(RadioImageCacheTest, AJPEGPictureIsKeptAsPNG) {
    RadioImageCache cache(folder);
    auto answer = ask(cache, "photo", server.url("/photo.jpg"));
    ASSERT_TRUE(answer->image);
    // The centre pixel is compared with a tolerance because JPEG does not keep colours exactly.
    EXPECT_TRUE(near(answer->image->bitmap(1)->pixel(9, 9), 0xFFFF8000));

    std::ifstream file(cache.filePath("photo"), std::ios::binary);
    // Starts as eight zero bytes, so a file shorter than the signature fails the comparison below.
    std::string signature(8, '\0');
    file.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
    auto stored = Service<Graphics>::get()->readImageFile(cache.filePath("photo"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size, (Size{30, 16}));
}

TEST_F(RadioImageCacheTest, AFailedDownloadIsAbsentOnTheMainLoopAndLeavesNoFile) {
    // The descriptions double as identifiers, so no case can be answered by what another one left
    // in the shared cache.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"an error page", server.url("/error")},
        {"a body cut short", server.url("/cut-short")},
        {"a picture over 4096 pixels wide", server.url("/too-wide")},
        {"an empty body", server.url("/empty")},
        {"nobody listening", downURL()},
    };
    RadioImageCache cache(folder);
    for (const auto& [what, url] : cases) {
        SCOPED_TRACE(what);
        auto answer = ask(cache, what, url);
        // Even a refused connection is reported from the main loop and not from inside the call.
        EXPECT_FALSE(answer->beforeReturn);
        EXPECT_TRUE(answer->onMainThread);
        EXPECT_FALSE(answer->image);
        // Without an address only memory and disk are left to answer, so this shows that the
        // failure stored no picture in either.
        EXPECT_FALSE(ask(cache, what, std::nullopt)->image) << "nothing was kept";
    }
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
}

// A server that sends half a PNG as its whole body: no transport error, so only the
// decoder can tell (gdk-pixbuf itself closes such data without an error).
TEST_F(RadioImageCacheTest, HalfAPictureSentAsAWholeBodyIsAFailedDownload) {
    RadioImageCache cache(folder);
    auto answer = ask(cache, "half", server.url("/half-a-picture"));
    EXPECT_FALSE(answer->image);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
}

TEST_F(RadioImageCacheTest, IdentifiersThatTryToLeaveTheFolderStayInside) {
    // Used unchanged as file names, these would reach the parent folder, need a subfolder, start
    // with a dot or name an absolute path.
    const std::vector<std::string> identifiers = {
        "../x", "a/b", "", ".", "..", ".hidden", "/tmp/escape", "../../ChannelImages"};
    {
        RadioImageCache cache(folder);
        for (const auto& identifier : identifiers) {
            SCOPED_TRACE(identifier);
            ASSERT_TRUE(ask(cache, identifier, server.url("/picture.png"))->image);
        }
    }
    // An unchanged "../x" would have put a file next to ChannelImages, and it would be listed
    // here.
    EXPECT_EQ(filesIn(home.path()), std::vector<std::string>{"ChannelImages"});
    std::set<std::string> stored;
    for (const auto& name : filesIn(folder)) {
        EXPECT_TRUE(fs::is_regular_file(folder + "/" + name)) << name;
        EXPECT_NE(name.front(), '.') << name;
        stored.insert(name);
    }
    // Eight identifiers have to give eight files: a smaller number means that two share a name or
    // that one was written elsewhere.
    EXPECT_EQ(stored.size(), identifiers.size());

    RadioImageCache nextRun(folder);
    for (const auto& identifier : identifiers) {
        SCOPED_TRACE(identifier);
        // With no address and a new cache, the picture can only come from the file, so the name
        // must depend on the identifier alone.
        auto answer = ask(nextRun, identifier, std::nullopt);
        EXPECT_TRUE(answer->beforeReturn && answer->image) << "the same file on every run";
    }
}

TEST_F(RadioImageCacheTest, ADownloadThatOutlivesItsCacheStillAnswers) {
    auto answer = std::make_shared<Answer>();
    {
        RadioImageCache cache(folder);
        // The cache is destroyed as soon as the request is made, before the test runs the main
        // loop. The callback holds the Answer by value and needs nothing from the cache.
        cache.image("radio", server.url("/picture.png"), [answer](std::optional<Image> image) {
            ++answer->calls;
            answer->image = std::move(image);
        });
    }
    ASSERT_TRUE(testing::spinUntil([&] { return answer->calls > 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(answer->image);
}

TEST_F(RadioImageCacheTest, TheSharedCacheLivesInTheApplicationsCacheFolder) {
    // Set before the threads start, because changing the environment while other threads may read
    // it is not safe.
    setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
    ScopedService<AppIdentity> identity(
        std::make_shared<AppIdentity>(AppIdentity{"cz.example.Radio", "r", "1"}));
    // Given its full size at once so that the slots never move; each thread writes only its own,
    // and the joins below come before they are read.
    std::vector<RadioImageCache*> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &RadioImageCache::shared(); });
    for (auto& thread : threads) thread.join();
    // Four threads racing for the first use must all receive the same object.
    EXPECT_EQ(std::set<RadioImageCache*>(seen.begin(), seen.end()).size(), 1u);

    const std::string expected = home.path() + "/cz.example.Radio/ChannelImages";
    EXPECT_EQ(RadioImageCache::shared().cacheDirectory(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_TRUE(ask(RadioImageCache::shared(), "radio", server.url("/picture.png"))->image);
    EXPECT_TRUE(fs::exists(expected + "/radio.png"));
}

// The desktop session installs the application's cache and takes it away at its end;
// without one, the process has its own.
TEST_F(RadioImageCacheTest, TheSharedCacheIsTheInstalledOneWhileThereIsOne) {
    // Taken while no cache is installed, so this is the process's own; the last check expects this
    // very object back, not a new one.
    RadioImageCache& processDefault = RadioImageCache::shared();
    {
        auto installed = std::make_shared<RadioImageCache>(home.path() + "/installed");
        ScopedService<RadioImageCache> service(installed);
        EXPECT_EQ(&RadioImageCache::shared(), installed.get());
    }
    EXPECT_EQ(&RadioImageCache::shared(), &processDefault);
}

}  // namespace
}  // namespace kestrum
