// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/shell/service.h"

namespace kestrum {
namespace {

// Two unrelated slots whose instances note when they go.
struct First {
    // The list is optional, so that DerivedFirst and the tests that do not watch destruction can
    // leave it out.
    explicit First(std::vector<std::string>* gone = nullptr) : gone(gone) {}
    // Being virtual also makes the type polymorphic, which the dynamic_pointer_cast below needs.
    virtual ~First() {
        if (gone) gone->push_back("first");
    }
    // Not owned; the list has to outlive the instance, whose destructor writes to it.
    std::vector<std::string>* gone;
};
struct Second {
    // The list is required here: the destructor uses it without a null check.
    explicit Second(std::vector<std::string>* gone) : gone(gone) {}
    ~Second() { gone->push_back("second"); }
    std::vector<std::string>* gone;
};
struct DerivedFirst final : First {};

TEST(ScopedService, PutsBackWhatWasInstalledBefore) {
    auto outer = std::make_shared<First>();
    {
        ScopedService<First> kept(outer);
        {
            // The slot is chosen by the template argument, not by the type of the instance.
            ScopedService<First> inner(std::make_shared<DerivedFirst>());
            EXPECT_NE(Service<First>::get(), outer);
            EXPECT_TRUE(std::dynamic_pointer_cast<DerivedFirst>(Service<First>::get()))
                << "a derived instance lands in the named slot";
        }
        EXPECT_EQ(Service<First>::get(), outer);
    }
    // Nothing was installed before `kept`, so the slot goes back to empty.
    EXPECT_EQ(Service<First>::get(), nullptr);
}

TEST(ServiceInstalls, UninstallsInReverseOrderAndReleasesTheInstances) {
    // Declared outside the block, because the instances write to it as they go.
    std::vector<std::string> gone;
    {
        ServiceInstalls services;
        // The test keeps no reference of its own, so uninstalling destroys the instance.
        services.install<First>(std::make_shared<First>(&gone));
        services.install<Second>(std::make_shared<Second>(&gone));
        EXPECT_TRUE(Service<First>::get());
        EXPECT_TRUE(Service<Second>::get());
        EXPECT_TRUE(gone.empty());
    }
    EXPECT_EQ(gone, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(Service<First>::get(), nullptr);
    EXPECT_EQ(Service<Second>::get(), nullptr);
}

TEST(ServiceInstalls, ASecondInstallOfOneSlotIsUndoneToTheFirst) {
    ServiceInstalls services;
    auto first = services.install<First>(std::make_shared<First>());
    services.install<First>(std::make_shared<DerivedFirst>());
    EXPECT_NE(Service<First>::get(), first);
    // Undone newest first: the second undo puts `first` back, then the first empties the slot. The
    // other way round, `first` would be left installed.
    services.clear();
    EXPECT_EQ(Service<First>::get(), nullptr);
}

}  // namespace
}  // namespace kestrum
