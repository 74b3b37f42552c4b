// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/images/radio_image_cache.h"

#include <filesystem>
#include <span>
#include <vector>

#include "core/images/image_cache_files.h"
#include "core/images/rounded_image.h"
#include "core/shell/dispatch.h"
#include "core/shell/graphics.h"
#include "core/shell/host_system.h"
#include "core/shell/logger.h"
#include "core/shell/service.h"
#include "core/shell/url_session.h"

namespace kestrum {
namespace {

constexpr std::chrono::seconds downloadTimeout{60};

}  // namespace

RadioImageCache& RadioImageCache::shared() {
    if (auto installed = Service<RadioImageCache>::get()) return *installed;
    // Without a session: one for the process, initialised once, even under concurrent
    // first use.
    static RadioImageCache processDefault;
    return processDefault;
}

RadioImageCache::RadioImageCache() : RadioImageCache(defaultImageCacheDirectory()) {}

RadioImageCache::RadioImageCache(std::string cacheDirectory)
    : memory_(std::make_shared<Memory>()), cacheDirectory_(std::move(cacheDirectory)) {
    if (cacheDirectory_.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(cacheDirectory_, ignored);
}

RadioImageCache::~RadioImageCache() = default;

std::string RadioImageCache::filePath(const std::string& identifier) const {
    if (cacheDirectory_.empty()) return {};
    return cacheDirectory_ + "/" + imageCacheFileName(identifier);
}

void RadioImageCache::image(const std::string& identifier, std::optional<std::string> imageURL,
                            Completion completion) {
    if (auto found = memory_->images.find(identifier); found != memory_->images.end()) {
        completion(found->second);
        return;
    }
    auto graphics = Service<Graphics>::get();
    if (const std::string path = filePath(identifier); graphics && !path.empty()) {
        if (auto stored = graphics->readImageFile(path)) {
            Image rounded = roundedAndScaled(*graphics, *stored, imageSize);
            memory_->images[identifier] = rounded;
            completion(std::move(rounded));
            return;
        }
    }
    if (!imageURL) {
        completion(std::nullopt);
        return;
    }
    download(identifier, *imageURL, std::move(completion));
}

void RadioImageCache::download(const std::string& identifier, const std::string& url,
                               Completion completion) {
    // The services are taken now, on the main loop, so the download never reaches for
    // shared instances from another thread (which may be replaced, or gone at exit).
    auto dispatcher = Service<Dispatcher>::get();
    auto graphics = Service<Graphics>::get();
    auto session = Service<URLSession>::get();
    auto host = Service<HostSystem>::get();
    auto logger = Service<Logger>::get();
    if (!dispatcher) {
        // Without a main loop to answer on later, the answer can only be now.
        completion(std::nullopt);
        return;
    }
    if (!graphics || !session) {
        dispatcher->runOnMain([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }

    URLRequest request;
    request.url = url;
    request.timeout = downloadTimeout;
    request.responseBodyLimit = maxDownloadBytes;

    // Decoding and encoding a picture may take a while: they run on the dispatcher's
    // background threads, not on the session's single network thread.
    auto finish = [memory = std::weak_ptr<Memory>(memory_), identifier, path = filePath(identifier),
                   dispatcher, graphics, host, logger,
                   completion = std::move(completion)](URLResponse response) mutable {
        std::optional<Image> decoded;
        // A body cut short or over the limit arrives as a failed exchange; the HTTP status
        // is not looked at: any body that is a picture will do.
        if (response.completed && !response.body.empty()) {
            decoded = graphics->decodeImage(std::span<const std::uint8_t>(response.body));
        }
        if (!decoded) {
            dispatcher->runOnMain(
                [completion = std::move(completion)] { completion(std::nullopt); });
            return;
        }
        // The file keeps the picture as downloaded; the circle is made at every load. A
        // refused write is otherwise ignored: the picture is downloaded again next time.
        // Without a host system (or a cache folder) the picture stays in memory only.
        if (host && !path.empty()) {
            auto png = graphics->encodePNG(*decoded);
            if ((!png || !host->replaceFile(path, *png)) && logger)
                logger->write(LogLevel::debug, "images", "cannot store the picture " + path);
        }
        Image rounded = roundedAndScaled(*graphics, *decoded, imageSize);
        dispatcher->runOnMain([memory, identifier = std::move(identifier),
                               rounded = std::move(rounded),
                               completion = std::move(completion)]() mutable {
            if (auto alive = memory.lock()) alive->images[identifier] = rounded;
            completion(std::move(rounded));
        });
    };

    session->send(std::move(request),
                  [dispatcher, finish = std::move(finish)](URLResponse response) mutable {
                      dispatcher->runInBackground(
                          [finish = std::move(finish), response = std::move(response)]() mutable {
                              finish(std::move(response));
                          });
                  });
}

}  // namespace kestrum
