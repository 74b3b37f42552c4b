// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/hotkeys/user_defaults.h"

namespace kestrum::linux {

// The user defaults as one JSON object in <config home>/<application id>/defaults.json.
// Every query sees the file as it is now, so changes by another process are seen, but
// the document is parsed only when the file has changed since it was last read (see
// FileStamp). It is rewritten whole, atomically, so another process (or the next run)
// always sees a complete document; changes in quick succession (a turn of the mouse
// wheel) reach the disk at most once per writeInterval, the last of them at once when
// the store is destroyed. With a dispatcher installed the writing (with its flushes to
// the disk) is background work, one write at a time, in order, the newest document
// replacing one still waiting; a change of saveProblem is told on the main loop. Until
// they are written, and while writing fails, the changes are served from memory and
// saveProblem says why they are not kept.
//
// A document that is not valid JSON, is not an object, is over maxDocumentBytes or is
// nested deeper than maxDocumentDepth is refused with a warning: what can safely be read
// of it is read, and before the first change replaces it, it is kept beside the new one
// as defaults.json.invalid-<UTC time> (the newest keptRefusedFiles of those stay). If it
// cannot be kept, it is not replaced. Anything that is not a regular file reads as empty.
class JsonUserDefaults final : public UserDefaults {
  public:
    static constexpr std::size_t maxDocumentBytes = 1024 * 1024;
    static constexpr int maxDocumentDepth = 64;
    static constexpr std::chrono::milliseconds writeInterval{500};
    static constexpr std::size_t keptRefusedFiles = 3;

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
    std::optional<std::string> saveProblem() const override;
    void keepCopyBeforeNextWrite(const std::string& why) override;

    // Writes the changes still waiting for their turn now.
    void flush();

    // Empty when no configuration folder is known; everything then reads as empty and
    // changes are dropped.
    const std::filesystem::path& documentPath() const { return documentPath_; }

    struct Write;

  private:
    struct Cache;
    void store(const std::string& key, nlohmann::json value);
    void writeWhenDue(std::unique_lock<std::mutex>& lock);
    void writePending(std::unique_lock<std::mutex>& lock, bool notify);
    void writeNow(std::unique_lock<std::mutex>& lock, bool notify);
    void waitForWriter(std::unique_lock<std::mutex>& lock);
    Write prepareWrite();
    bool finishWrite(const Write& write, const std::optional<std::string>& problem,
                     bool keptRefused);
    std::filesystem::path documentPath_;
    // Shared with the timer of a pending write, which holds it weakly.
    std::shared_ptr<Cache> cache_;
};

}  // namespace kestrum::linux
