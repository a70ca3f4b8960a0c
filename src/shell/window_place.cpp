/*
 * Turns a window's place and size into one command-line argument and finds it again in an argument
 * list. Writer and reader share kWindowPlaceFlag and the order x, y, width, height, so a change to
 * one needs the same change to the other.
 */
#include "shell/window_place.hpp"

#include <fmt/format.h>

#include <charconv>

namespace kelbo::shell {
namespace {

std::optional<int> number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that doesn't fit, so the end check is what refuses
  // "12px"; a number too large for int comes back as an error.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<WindowPlace> parse(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    auto comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (parts.size() != 4 && !(parts.size() == 5 && parts[4] == "maximized")) return std::nullopt;
  auto x = number(parts[0]), y = number(parts[1]), width = number(parts[2]), height = number(parts[3]);
  if (!x || !y || !width || !height || *width < 1 || *height < 1) return std::nullopt;
  return WindowPlace{*x, *y, *width, *height, parts.size() == 5};
}

}  // namespace

std::string window_place_argument(const WindowPlace& place) {
  return fmt::format("{}{},{},{},{}{}", kWindowPlaceFlag, place.x, place.y, place.width, place.height,
                     place.maximized ? ",maximized" : "");
}

std::optional<WindowPlace> window_place_from(const std::vector<std::string>& args) {
  std::optional<WindowPlace> found;
  // A later valid argument replaces an earlier one, while a malformed one leaves it standing.
  for (const auto& arg : args)
    if (arg.starts_with(kWindowPlaceFlag))
      if (auto place = parse(std::string_view(arg).substr(kWindowPlaceFlag.size()))) found = place;
  return found;
}

}  // namespace kelbo::shell
