#pragma once
// JSON values that keep their keys in the order they were written (replies fix their key order),
// and the one way to turn them into text: bytes that are not UTF-8 (a Linux file name can be any
// bytes) become U+FFFD instead of throwing.

#include <nlohmann/json.hpp>

#include <string>

namespace kelbo {

using Json = nlohmann::ordered_json;

inline std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kelbo
