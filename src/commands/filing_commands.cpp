/*
 * Answers the calls for the sorted tree, the clean-up report and the organize plan and run. Each
 * body works on the shared state when it runs, passes an error on unchanged and otherwise writes
 * the result as JSON.
 */
#include "commands/filing_commands.hpp"

#include "cleanup/cleanup_report.hpp"
#include "filing/subject_rules.hpp"
#include "organize/organize.hpp"
#include "ops/journal.hpp"
#include "sorted/sorted_tree.hpp"
#include "state/state.hpp"

namespace kelbo::commands {

Body sorted_tree(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply {
    // The tree is read from the School Files root, so without one the command ends here with that
    // error.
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

Body organize_plan(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply {
    // Settings are loaded for each plan, so a changed subject rule counts from the next plan on.
    const auto rules = effective_subject_rules(load_settings(*state).subject_rules);
    auto plan = build_organize_plan(state->roots, rules);
    if (!plan) return std::unexpected(std::move(plan.error()));
    return write_organize_plan(*plan);
  };
}

Body organize_run(const CommandContext& context, Args& args) {
  auto state = require_state(context, args);
  auto paths = args.texts("paths");
  // Gives both a body and a check. The dispatcher asks the check first, to choose between the
  // usual pool and the copy pool, so each lambda holds its own copy of the paths.
  return {[state, paths]() -> Reply {
            auto result = run_organize(*state, paths);
            if (!result) return std::unexpected(std::move(result.error()));
            return write_organize_result(*result);
          },
          [state, paths] { return organize_copies(*state, paths); }};
}

}  // namespace kelbo::commands
