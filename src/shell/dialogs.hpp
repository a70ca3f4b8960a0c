#pragma once

namespace kelbo::shell {

// The blocking box that says the program cannot start; shows nothing in test mode.
void show_start_failure(bool test_mode);

}  // namespace kelbo::shell
