#include "commands/filing_commands.hpp"

#include "cleanup/cleanup_report.hpp"
#include "ops/journal.hpp"
#include "sorted/sorted_tree.hpp"
#include "state/state.hpp"

namespace kelbo::commands {

Body sorted_tree(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply {
    auto school_files = school_files_root(state->roots);
    if (!school_files) return std::unexpected(std::move(school_files.error()));
    auto tree = kelbo::sorted_tree(*school_files);
    if (!tree) return std::unexpected(std::move(tree.error()));
    return write_sorted_tree(*tree);
  };
}

Body cleanup_report(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply {
    auto report = build_cleanup_report(*state, unix_now());
    if (!report) return std::unexpected(std::move(report.error()));
    return write_cleanup_report(*report);
  };
}

}  // namespace kelbo::commands
