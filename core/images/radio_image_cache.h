// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/shell/geometry.h"
#include "core/shell/image.h"

namespace kestrum {

// Small circular channel pictures (18 x 18 points) for menus, from memory, from a PNG
// file per channel on disk, or downloaded. Uses the installed services: Graphics (decoding,
// drawing, PNG), URLSession (downloads) and Dispatcher (background work, main loop).
// Call image on the main loop.
class RadioImageCache {
  public:
    using Completion = std::function<void(std::optional<Image>)>;

    static constexpr Size imageSize{18, 18};
    // A picture body larger than this is a failed download.
    static constexpr std::size_t maxDownloadBytes = 16 * 1024 * 1024;

    // The application's cache: the one the desktop session installed
    // (Service<RadioImageCache>), which goes with the session; without one, a cache for
    // the process over defaultImageCacheDirectory(), created on first use, safely from
    // any thread, with its folder.
    static RadioImageCache& shared();

    // A cache of its own over the folder (created if missing). Applications use shared();
    // this is for tests and tools that must not share its memory or its folder.
    explicit RadioImageCache(std::string cacheDirectory);
    ~RadioImageCache();
    RadioImageCache(const RadioImageCache&) = delete;
    RadioImageCache& operator=(const RadioImageCache&) = delete;

    // Calls completion exactly once: before returning when the picture is in memory or
    // in its file, or when there is neither and no address; otherwise later on the main
    // loop, with the downloaded picture or nothing when the download failed (no answer,
    // not an image, cut short, or larger than the decoder accepts). A cached picture is
    // never fetched again, whatever the address.
    void image(const std::string& identifier, std::optional<std::string> imageURL,
               Completion completion);

    const std::string& cacheDirectory() const { return cacheDirectory_; }
    // The file that holds (or would hold) the identifier's downloaded picture; empty for
    // a cache without a folder.
    std::string filePath(const std::string& identifier) const;

  private:
    struct Memory {
        std::map<std::string, Image> images;
    };

    RadioImageCache();
    void download(const std::string& identifier, const std::string& url, Completion completion);

    // Shared with downloads only weakly: a download that outlives the cache still
    // answers its caller, it just has no memory to fill.
    std::shared_ptr<Memory> memory_;
    std::string cacheDirectory_;
};

}  // namespace kestrum
