#pragma once
// Every test process keeps its XDG data folder, and so the user's trash that GIO sends files to,
// under the build folder: set before the first test runs, because GLib reads it only once, and
// removed when the tests end.

#include <filesystem>

namespace kelbo::testing {

// The data folder of this test process ($XDG_DATA_HOME); aborts when GLib took another one before
// the tests started.
std::filesystem::path test_data_home();

// The trash inside it ("<data home>/Trash"), emptied.
std::filesystem::path empty_test_trash();

}  // namespace kelbo::testing
