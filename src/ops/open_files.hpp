#pragma once
// Opening a file with its default program, showing it in its folder, and opening School Files:
// the paths are checked here, the desktop does the rest through the opener. Nothing is written
// to the journal and the database is not touched.

#include <string>

#include "error/error.hpp"
#include "ops/opener.hpp"
#include "paths/paths.hpp"

namespace kelbo {

// `path` as the page sent it: inside the roots and still there, else the error (notFound names
// the path as sent); the opener's failure is logged under `open_path` and answered with the io error.
Result<void> open_path(const Roots& roots, const std::string& path, Opener& opener);

// The same checks, then the file shown selected in its folder.
Result<void> reveal_path(const Roots& roots, const std::string& path, Opener& opener);

// School Files under Documents, created with its missing parents first.
Result<void> open_school_files(const Roots& roots, Opener& opener);

}  // namespace kelbo
