#pragma once
// A display for tests that need GTK: the one in DISPLAY, else a private Xvfb started once for
// this test process and ended with it.

#include <functional>

namespace kelbo::testing {

// True once GTK is initialised on a display; fails the calling test when none can be had.
bool open_test_display();

// Serves the GTK main loop (the default main context) on this thread until `holds` answers true
// or the patience has passed; answers its last answer. What waits for the loop meanwhile (work
// posted to the UI thread, another program's request for the clipboard, a child's end) is served.
bool serve_main_loop_until(const std::function<bool()>& holds);

}  // namespace kelbo::testing
