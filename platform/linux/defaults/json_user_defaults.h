// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/hotkeys/user_defaults.h"

namespace kestrum::linux {

// The user defaults as one JSON object in <config home>/<application id>/defaults.json.
// Every query sees the file as it is now, so changes by another process are seen, but
// the document is parsed only when the file has changed since it was last read (see
// FileStamp). It is rewritten whole, atomically, on every change, so another process (or
// the next run) always sees a complete document. A document that cannot be read, is not
// JSON or is not an object reads as empty, and the next change replaces it; so does
// anything that is not a regular file, a file over maxDocumentBytes and a document
// nested deeper than maxDocumentDepth, which are never read at all or only once.
class JsonUserDefaults final : public UserDefaults {
  public:
    static constexpr std::size_t maxDocumentBytes = 1024 * 1024;
    static constexpr int maxDocumentDepth = 64;

    // The application id of the running application (Service<AppIdentity>).
    JsonUserDefaults();
    // applicationId names the folder, so it must be a single path component. Removes
    // what earlier writers that were killed midway left in the folder.
    explicit JsonUserDefaults(const std::string& applicationId);
    ~JsonUserDefaults() override;
    std::optional<std::vector<DefaultsValue>> array(const std::string& key) const override;
    void setArray(const std::string& key, const std::vector<DefaultsValue>& values) override;
    std::optional<DefaultsValue> value(const std::string& key) const override;
    void setValue(const std::string& key, const DefaultsValue& value) override;

    // Empty when no configuration folder is known; everything then reads as empty and
    // changes are dropped.
    const std::filesystem::path& documentPath() const { return documentPath_; }

  private:
    struct Cache;
    void store(const std::string& key, nlohmann::json value);
    std::filesystem::path documentPath_;
    std::unique_ptr<Cache> cache_;
};

}  // namespace kestrum::linux
