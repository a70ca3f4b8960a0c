#pragma once
// The pools that command bodies run on for the life of the process, one per kind of wait, so that
// what waits long never holds up what answers at once.

#include "util/thread_pool.hpp"

namespace kelbo::shell {

struct CommandPools {
  // Quick bodies, a rename, a move within one drive and an undo among them, wait on the database
  // lock and on small file work, so the pool is wider than the processor count.
  ThreadPool blocking;
  // Copies to another drive are bound by the drives, not the processor: a few at once.
  ThreadPool copies;
  // One download at a time (a later one waits for it), with room for a check beside it.
  ThreadPool network;
};

// Started on first use and never destroyed, since bodies may still run while the process exits.
CommandPools& command_pools();

}  // namespace kelbo::shell
