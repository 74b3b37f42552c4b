// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>

#include "core/shell/application.h"

namespace kestrum::linux {

// The application object on a GLib main loop. SIGINT, SIGTERM and SIGHUP quit like terminate.
class GLibApplication final : public Application {
  public:
    GLibApplication();
    ~GLibApplication() override;
    void run() override;
    void terminate() override;

  private:
    GMainLoop* loop_;
};

}  // namespace kestrum::linux
