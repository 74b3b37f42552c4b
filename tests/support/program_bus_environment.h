// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/desktop_env.h"

namespace kestrum::testing {

// One private session bus for the whole test program: the tray takes GIO's process-wide
// session connection, which must not end the program when the bus stops at the end.
class ProgramBusEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        bus_ = std::make_unique<PrivateSessionBus>();
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(session, nullptr);
        g_dbus_connection_set_exit_on_close(session, FALSE);
        g_object_unref(session);
    }
    void TearDown() override { bus_.reset(); }

  private:
    std::unique_ptr<PrivateSessionBus> bus_;
};

}  // namespace kestrum::testing
