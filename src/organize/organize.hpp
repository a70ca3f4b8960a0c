#pragma once
// The organiser: a plan that puts every loose file lying directly in the Desktop and Downloads
// folders into its School Files folder (nothing is touched), and the run that carries out the
// chosen part of a fresh plan as one undoable batch of journalled moves.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/settings.hpp"
#include "error/error.hpp"
#include "paths/paths.hpp"
#include "util/json.hpp"

namespace kelbo {

class AppState;

struct PlannedMove {
  std::string path;  // the source folder resolved, joined with the name
  std::string name;
  std::string ext;
  std::string kind;
  std::int64_t modified = 0;
  std::string dest_dir;
  std::string reason;
};

struct PlanFolder {
  std::string dir;
  std::size_t count = 0;
  bool exists = false;  // an existing folder (links followed) when planned
};

struct OrganizePlan {
  std::vector<PlannedMove> moves;  // the Desktop's files newest first, then the Downloads files
  std::vector<PlanFolder> folders;
  std::size_t skipped = 0;  // files left out by is_organizable
};

struct OrganizeResult {
  std::string batch;
  std::size_t moved = 0;
  std::size_t folders = 0;          // distinct destinations of the files that moved
  // Names of chosen files that could not move, in plan order, then of chosen paths the plan does
  // not hold (outside the Desktop and Downloads, empty, relative), as received. A chosen file that
  // is no longer there is in neither list: it stayed nowhere.
  std::vector<std::string> failed;
};

Result<OrganizePlan> build_organize_plan(const Roots& roots, const std::vector<SubjectRule>& rules);

// Larger count first; equal counts by folder text.
void sort_plan_folders(std::vector<PlanFolder>& folders);

// Whether tidying these files copies one of them to another drive (School Files on a drive of
// its own), for the dispatcher to choose where the run goes; looks at the files and at School
// Files only.
bool organize_copies(const AppState& state, const std::vector<std::string>& paths);

// Plans afresh and moves each planned file whose path is among `paths` (trailing "/" ignored),
// all under one "organize" batch. A failed move is listed and the run goes on; a path that is not
// in the plan is listed too, unless no file is there any more.
Result<OrganizeResult> run_organize(const AppState& state, const std::vector<std::string>& paths);

Json write_organize_plan(const OrganizePlan& plan);
Json write_organize_result(const OrganizeResult& result);

}  // namespace kelbo
