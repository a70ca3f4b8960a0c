/*
 * Turns the URIs of a file drag into local paths and remembers one drag's paths until it leaves or
 * drops. data must come first: leave and drop accept only the address it stored, and both then
 * reset the tracker, so a second drop of the same drag answers nothing.
 */
#include "shell/drags.hpp"

#include <glib.h>

namespace kelbo::shell {

std::vector<std::string> paths_from_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (auto& uri : uris) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    // A file URI naming another machine is not a file here.
    const bool local = !host || std::string_view(host) == "localhost";
    if (path && local) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

bool DragTracker::data(DragId drag, std::vector<std::string> paths) {
  if (drag != drag_) {
    drag_ = drag;
    paths_ = std::move(paths);
    return true;
  }
  // Later data with paths replaces the earlier paths; empty data keeps them.
  if (!paths.empty()) paths_ = std::move(paths);
  return false;
}

bool DragTracker::leave(DragId drag) {
  if (!drag_ || drag != drag_) return false;
  drag_ = nullptr;
  paths_.clear();
  return true;
}

std::optional<std::vector<std::string>> DragTracker::drop(DragId drag) {
  if (!drag_ || drag != drag_) return std::nullopt;
  std::vector<std::string> paths = std::move(paths_);
  drag_ = nullptr;
  paths_.clear();
  return paths;
}

}  // namespace kelbo::shell
