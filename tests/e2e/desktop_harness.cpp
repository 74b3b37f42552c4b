// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/e2e/desktop_harness.h"

#include <chrono>

#include "tests/support/gdbus_test_calls.h"

namespace kestrum::testing {
namespace {

// Sets up a private session bus, an X server and a tray watcher, runs one program against them,
// and reads or drives its tray item over D-Bus. SetUp comes first, since panel_ is the connection
// the other helpers call through. Then launch fills itemBusName_ and menuPath_, which tell the
// menu and property helpers where to ask. The wait helpers poll, taking a fresh layout each time
// until it fits or 20 seconds pass.
constexpr auto kPatience = std::chrono::seconds(20);

}  // namespace

void DesktopHarness::SetUp() {
    // The bus comes first because the watcher and panel_ both connect to its address.
    bus_ = std::make_unique<PrivateSessionBus>();
    display_ = std::make_unique<XvfbDisplay>();
    watcher_ = std::make_unique<StatusNotifierWatcherDouble>(bus_->address());
    ASSERT_TRUE(watcher_->start());
    panel_ = openBusConnection(bus_->address());
    ASSERT_NE(panel_, nullptr);
}

void DesktopHarness::TearDown() {
    // The program ends while its bus and display still exist; the bus goes last, after its
    // clients.
    app_.terminate();
    watcher_.reset();
    // Still null when an earlier assertion ended SetUp, as TearDown runs even then.
    if (panel_) {
        g_dbus_connection_close_sync(panel_, nullptr, nullptr);
        g_object_unref(panel_);
    }
    display_.reset();
    bus_.reset();
}

void DesktopHarness::launch(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& language, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> argv = {
        program.starts_with('/') ? program : std::string(KESTRUM_BUILD_DIR) + "/bin/" + program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Counted before the start, so a relaunch is not satisfied by the previous run's entry: with 1
    // recorded, the wait needs 2.
    std::size_t before = watcher_->registrations().size();
    // An X11 session unless told otherwise, whatever session the tests run in.
    std::vector<std::string> env = {"LANGUAGE=" + language,
                                    "LC_ALL=C.UTF-8",
                                    "XDG_CONFIG_HOME=" + configHome(),
                                    "XDG_CACHE_HOME=" + cacheHome(),
                                    "XDG_STATE_HOME=" + stateHome(),
                                    "WAYLAND_DISPLAY=",
                                    "XDG_SESSION_TYPE=x11"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    app_ = ChildProcess(argv, env);
    // A failed assertion leaves only launch; the calling test body carries on.
    ASSERT_TRUE(spinUntil([&] { return watcher_->registrations().size() > before; }, kPatience))
        << program << " did not register its tray item";
    itemBusName_ = watcher_->registrations().back().busName();
    menuPath_ = [&] {
        GVariant* value = getPropertyAndWait(panel_, itemBusName_, "/StatusNotifierItem",
                                             "org.kde.StatusNotifierItem", "Menu");
        std::string path = value ? g_variant_get_string(value, nullptr) : "";
        if (value) g_variant_unref(value);
        return path;
    }();
    ASSERT_FALSE(menuPath_.empty());
}

DbusmenuLayout DesktopHarness::layout() {
    // A failed read becomes an empty menu, so polling callers find no item and try again.
    auto read = readDbusmenuLayout(panel_, itemBusName_, menuPath_);
    return read ? *read : DbusmenuLayout{};
}

bool DesktopHarness::waitForLabel(const std::string& label) {
    return spinUntil([&] { return layout().root.find(label) != nullptr; }, kPatience);
}

void DesktopHarness::click(const std::string& label) {
    ASSERT_TRUE(waitForLabel(label)) << "no menu item " << label;
    int id = layout().root.find(label)->id;
    ASSERT_EQ(sendDbusmenuEvent(panel_, itemBusName_, menuPath_, id, "clicked"), "");
}

bool DesktopHarness::waitForCheck(const std::string& label, bool checked) {
    return spinUntil(
        [&] {
            // Kept in a local because node points into it.
            auto menu = layout();
            const auto* node = menu.root.find(label);
            // A missing item matches neither state, so waiting for an unchecked item cannot
            // succeed because it vanished.
            return node && (node->toggleState == 1) == checked;
        },
        kPatience);
}

std::string DesktopHarness::itemProperty(const std::string& name) {
    GVariant* value = getPropertyAndWait(panel_, itemBusName_, "/StatusNotifierItem",
                                         "org.kde.StatusNotifierItem", name);
    if (!value) return "<missing>";
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(value, nullptr)
                           : "<not text>";
    g_variant_unref(value);
    return text;
}

std::string DesktopHarness::toolTipPart(int index) {
    GVariant* value = getPropertyAndWait(panel_, itemBusName_, "/StatusNotifierItem",
                                         "org.kde.StatusNotifierItem", "ToolTip");
    if (!value) return "<missing>";
    const char* text = "";
    // "&s" lends a pointer into value, hence the copy before the unref.
    g_variant_get_child(value, index, "&s", &text);
    std::string out = text;
    g_variant_unref(value);
    return out;
}

std::string DesktopHarness::run(const std::vector<std::string>& argv, int* status) {
    // The command shares the launched program's settings folder.
    return runCommand(argv, status, {"XDG_CONFIG_HOME=" + configHome()});
}

}  // namespace kestrum::testing
