#pragma once
// A display for tests that need GTK: the one in DISPLAY, else a private Xvfb started once for
// this test process and ended with it.

namespace kelbo::testing {

// True once GTK is initialised on a display; fails the calling test when none can be had.
bool open_test_display();

}  // namespace kelbo::testing
