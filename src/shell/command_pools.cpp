/*
 * Builds the three pools together on the first call and leaves them on the heap for good.
 */
#include "shell/command_pools.hpp"

#include <algorithm>
#include <thread>

namespace kelbo::shell {

CommandPools& command_pools() {
  // An unknown processor count reads as 0 and still gives a width of eight.
  static CommandPools* pools = new CommandPools{{"kelbo-blocking", std::max(8u, std::thread::hardware_concurrency())},
                                                {"kelbo-copies", 4},
                                                {"kelbo-network", 2}};
  return *pools;
}

}  // namespace kelbo::shell
