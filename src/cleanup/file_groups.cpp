/*
 * Writes file groups as JSON and compares two name stems by their normalized words.
 */
#include "cleanup/file_groups.hpp"

#include "text/words.hpp"

namespace kelbo {

void write_file_groups(Json& object, std::string_view key, const std::vector<FileGroup>& groups) {
  Json list = Json::array();
  for (const auto& group : groups) {
    Json out = Json::object();
    out["latest"] = write_file_hit(group.latest);
    write_file_hit_list(out, "others", group.others);
    write_file_hit_list(out, "sameName", group.same_name);
    list.push_back(std::move(out));
  }
  // Replaces whatever the object held under this key; an empty list of groups gives an empty
  // array.
  object[std::string(key)] = std::move(list);
}

bool names_differ(std::string_view a, std::string_view b) { return normalize_words(a) != normalize_words(b); }

}  // namespace kelbo
