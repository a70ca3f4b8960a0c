#pragma once
// The child processes of this process, read from /proc, for tests and benchmarks that watch the
// document reader processes come and go.

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace kelbo::testing {

// The living (not yet reaped or zombie) children whose program name starts with `name`.
std::vector<pid_t> child_processes(std::string_view name);

}  // namespace kelbo::testing
