/*
 * Passes a file only when two exclusion tests both miss.
 */
#include "organize/organizable.hpp"

#include "text/file_kind.hpp"

namespace kelbo {

bool is_organizable(std::string_view name, std::string_view ext, bool program) {
  // A known program skips the table lookup.
  return !program && left_in_place(name, ext) == LeftInPlace::No;
}

}  // namespace kelbo
