#pragma once

#include <functional>
#include <string>

#include "core/shell/menu.h"

typedef struct _DbusmenuServer DbusmenuServer;

namespace kestrum::linux {

// A menu model exported over com.canonical.dbusmenu at an object path on the session
// bus. Every install builds a whole new item tree and replaces the exported one (one
// LayoutUpdated); the previous tree and the model items it kept alive are freed.
// Choosing an item runs its action later on the main loop, never inside the D-Bus
// event that chose it, so the action may install a new menu safely.
class DbusmenuExport {
  public:
    explicit DbusmenuExport(std::string objectPath);
    ~DbusmenuExport();
    DbusmenuExport(const DbusmenuExport&) = delete;
    DbusmenuExport& operator=(const DbusmenuExport&) = delete;

    // A null menu exports an empty one.
    void install(const Menu* menu);
    const std::string& objectPath() const { return objectPath_; }

    // Called when a panel is about to show the menu (before the user can choose).
    void setOpeningHandler(std::function<void()> handler) { opening_ = std::move(handler); }

    void announceOpening() {
        if (opening_) opening_();
    }

  private:
    std::string objectPath_;
    DbusmenuServer* server_;
    std::function<void()> opening_;
};

}  // namespace kestrum::linux
