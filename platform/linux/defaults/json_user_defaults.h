#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/hotkeys/user_defaults.h"

namespace kestrum::linux {

// The user defaults as one JSON object in <config home>/<application id>/defaults.json.
// The document is read afresh on every query and rewritten whole, atomically, on every
// change, so another process (or the next run) always sees a complete document. A
// document that cannot be read, is not JSON or is not an object reads as empty, and the
// next change replaces it.
class JsonUserDefaults final : public UserDefaults {
  public:
    // The application id of the running application (Service<AppIdentity>).
    JsonUserDefaults();
    // applicationId names the folder, so it must be a single path component.
    explicit JsonUserDefaults(const std::string& applicationId);
    std::optional<std::vector<DefaultsValue>> array(const std::string& key) const override;
    void setArray(const std::string& key, const std::vector<DefaultsValue>& values) override;

    // Empty when no configuration folder is known; everything then reads as empty and
    // changes are dropped.
    const std::filesystem::path& documentPath() const { return documentPath_; }

  private:
    std::filesystem::path documentPath_;
};

}  // namespace kestrum::linux
