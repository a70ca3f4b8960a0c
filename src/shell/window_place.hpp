#pragma once
// Where the window stood, handed to the program that a restart starts, so that the new window
// opens with the size and at the place the user gave the old one (a normal start centres it).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelbo::shell {

struct WindowPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;

  bool operator==(const WindowPlace&) const = default;
};

inline constexpr std::string_view kWindowPlaceFlag = "--window-place=";

// "--window-place=X,Y,WIDTH,HEIGHT", with ",maximized" when it was.
std::string window_place_argument(const WindowPlace& place);

// The last well-formed "--window-place=" argument (a size of at least 1 by 1); none otherwise.
std::optional<WindowPlace> window_place_from(const std::vector<std::string>& args);

}  // namespace kelbo::shell
