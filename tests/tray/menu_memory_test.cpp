// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <fstream>

#include "tests/support/desktop_env.h"
#include "tests/support/tray_menu_shape.h"
#include "tests/tray/tray_fixture.h"

namespace kestrum::testing {
namespace {

struct IgnoringTarget : MenuTarget {
    void performAction(std::string_view, MenuItem&) override {}
};

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

using MenuMemoryTest = TrayTest;

// A leak check, not a speed test: each install of the ~170-item menu replaces the
// whole exported tree, and a thousand of them must leave the process's memory flat.
TEST_F(MenuMemoryTest, AThousandInstallsLeaveMemoryFlat) {
    auto item = makeRegisteredItem();
    auto target = std::make_shared<IgnoringTarget>();
    auto install = [&](int round) {
        item->setMenu(radioMenuShape(25, target, round % 25));
        spinFor(std::chrono::milliseconds(0));
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    };
    for (int round = 0; round < 100; ++round) install(round);
    std::weak_ptr<MenuItem> warmUpItem = item->menu()->itemArray().front();
    long before = residentKilobytes();
    for (int round = 0; round < 1000; ++round) install(round);
    long grown = residentKilobytes() - before;
    RecordProperty("rss_growth_kb", static_cast<int>(grown));
    EXPECT_TRUE(warmUpItem.expired());  // its tree was freed
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sanitizers hold freed memory back on purpose; their own leak check reports here.
#else
    // One leaked tree per install would be tens of megabytes.
    EXPECT_LT(grown, 8 * 1024) << "grew by " << grown << " kB";
#endif
}

}  // namespace
}  // namespace kestrum::testing
