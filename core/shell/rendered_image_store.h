// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "core/shell/image.h"

namespace kestrum {

// Pictures drawn in an earlier run, kept so that drawing them again (and starting the
// font system that takes) stays off the start path. The key names everything the
// picture depends on that the caller knows; a store adds what only the desktop knows
// (the fonts installed, their configuration) and forgets a picture when that changes.
// Main thread only.
class RenderedImageStore {
  public:
    virtual ~RenderedImageStore() = default;
    virtual std::optional<Image> find(const std::string& key) = 0;
    virtual void keep(const std::string& key, const Image& image) = 0;
};

}  // namespace kestrum
