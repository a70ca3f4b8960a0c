/*
 * Scans the name once, copying every byte outside an apostrophe mark, and appends that copy only
 * if a mark was met.
 */
#include "db/fts_name.hpp"

#include <array>

namespace kelbo {
namespace {

// U+0027, U+2018 and U+2019 in UTF-8.
constexpr std::array<std::string_view, 3> kApostrophes = {"'", "\u2018", "\u2019"};

}  // namespace

std::string fts_name_form(std::string_view name) {
  std::string without;
  without.reserve(name.size());
  bool found = false;
  for (std::size_t i = 0; i < name.size();) {
    bool skipped = false;
    for (std::string_view mark : kApostrophes) {
      if (name.substr(i, mark.size()) == mark) {
        i += mark.size();
        found = skipped = true;
        break;
      }
    }
    // Copying single bytes keeps other characters whole: in UTF-8 no mark can match from the
    // middle of one.
    if (!skipped) without.push_back(name[i++]);
  }
  if (!found) return std::string(name);
  // "Bob's" gives "Bob's Bobs"; a lone "'" gives itself plus the space.
  std::string form(name);
  form += ' ';
  form += without;
  return form;
}

}  // namespace kelbo
