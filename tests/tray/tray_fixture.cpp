// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/tray/tray_fixture.h"

#include "core/shell/app_identity.h"
#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"

namespace kestrum::testing {
namespace {

// Brings up one private session bus for the whole test program; each fixture then opens its own
// watcher and panel connection on it.
class TrayBusEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        bus_ = std::make_unique<PrivateSessionBus>();
        address_ = bus_->address();
        // The process-wide connection must not end the test program when the private
        // bus stops at the end.
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(session, nullptr);
        g_dbus_connection_set_exit_on_close(session, FALSE);
        g_object_unref(session);
    }
    void TearDown() override { bus_.reset(); }

    // Static so that trayBusAddress() can read it without the environment object; empty until
    // SetUp() has run.
    static std::string address_;

  private:
    std::unique_ptr<PrivateSessionBus> bus_;
};

std::string TrayBusEnvironment::address_;

// The initializer registers the environment before main() runs; GoogleTest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new TrayBusEnvironment);

}  // namespace

const std::string& trayBusAddress() {
    return TrayBusEnvironment::address_;
}

void TrayTest::SetUp() {
    Service<AppIdentity>::install(
        std::make_shared<AppIdentity>(AppIdentity{applicationId, "pelio-tray-test", "1.0"}));
    watcher_ = std::make_unique<StatusNotifierWatcherDouble>(trayBusAddress());
    // A failed start leaves SetUp() here, with no panel connection opened; TearDown() still runs,
    // hence its check of panel_.
    ASSERT_TRUE(watcher_->start());
    panel_ = openBusConnection(trayBusAddress());
    statusBar_ = std::make_unique<linux::TrayStatusBar>(displayName);
}

void TrayTest::TearDown() {
    // The status bar goes first, while the watcher and the installed identity still exist.
    statusBar_.reset();
    watcher_.reset();
    if (panel_) {
        g_dbus_connection_close_sync(panel_, nullptr, nullptr);
        g_object_unref(panel_);
    }
    Service<AppIdentity>::install(nullptr);
}

std::shared_ptr<StatusItem> TrayTest::makeRegisteredItem() {
    // Waiting for growth past this count lets a test make several items: with one registered, the
    // wait ends at two.
    std::size_t before = watcher_->registrations().size();
    auto item = statusBar_->statusItemWithLength(StatusBar::variableLength);
    EXPECT_TRUE(spinUntil([&] { return watcher_->registrations().size() > before; }));
    if (watcher_->registrations().size() > before) {
        itemBusName_ = watcher_->registrations().back().busName();
    }
    return item;
}

// The caller must unref a non-null result. The path is fixed, so an item registered under another
// path is not read here.
GVariant* TrayTest::itemProperty(const std::string& name) {
    return getPropertyAndWait(panel_, itemBusName_, "/StatusNotifierItem",
                              "org.kde.StatusNotifierItem", name);
}

std::string TrayTest::itemStringProperty(const std::string& name) {
    GVariant* value = itemProperty(name);
    if (!value) return "<missing>";
    // The string belongs to the variant, so it is copied before the unref.
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return text;
}

std::string TrayTest::menuPath() {
    return itemStringProperty("Menu");
}

}  // namespace kestrum::testing
