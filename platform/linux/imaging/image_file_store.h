// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/rendered_image_store.h"

namespace kestrum::linux {

// Keeps rendered pictures as files in a folder of the user's cache, one per key. A file's
// name also depends on the font setup (the newest change among the font folders and
// fontconfig's configuration), so installing or removing a font, or reconfiguring
// fontconfig, draws every picture afresh; finding that out costs a few directory
// lookups, not the font system. Unreadable or damaged files count as missing.
class ImageFileStore final : public RenderedImageStore {
  public:
    // Where changes of the font setup show.
    struct FontPlaces {
        // Font folders, looked at with their subfolders.
        std::vector<std::filesystem::path> fonts;
        // Configuration folders, looked at file by file (files are edited in place).
        std::vector<std::filesystem::path> configuration;
        // The folders fontconfig reads by default.
        static FontPlaces standard();
    };

    explicit ImageFileStore(std::string directory, FontPlaces places = FontPlaces::standard());

    std::optional<Image> find(const std::string& key) override;
    void keep(const std::string& key, const Image& image) override;

    // The file a picture of the key is kept in, with the font setup as it is now.
    std::string pathFor(const std::string& key);

  private:
    const std::string& fontSetup();

    std::string directory_;
    FontPlaces places_;
    std::optional<std::string> fontSetup_;  // looked at once per run
};

}  // namespace kestrum::linux
