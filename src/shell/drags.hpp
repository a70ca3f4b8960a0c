#pragma once
// File drags over the window: which paths a drag carries, and which drag a drop belongs to.
// A drop files only what its own drag carried; a drag that left, was cancelled or carried no
// files leaves nothing behind for a later drop.

#include <optional>
#include <string>
#include <vector>

namespace kelbo::shell {

// Local paths of dropped "file://" URIs, in order; anything else (a web link, a file on another
// host, a URI that is not one) is left out.
std::vector<std::string> paths_from_uris(const std::vector<std::string>& uris);

// The one drag over the window, keyed by the toolkit's drag (an address the caller keeps alive
// while it is tracked).
class DragTracker {
 public:
  using DragId = const void*;

  // The drag's data arrived. WebKit may ask one drag for several kinds of data: the ones without
  // files add nothing. A different drag replaces the one tracked. Answers true for the first data
  // of a drag (the page hears that it entered).
  bool data(DragId drag, std::vector<std::string> paths);
  // The drag left or was cancelled: it is forgotten. Answers whether it was the tracked one.
  bool leave(DragId drag);
  // The drag was dropped: answers the paths it carried when it is the tracked drag (and forgets
  // it), nothing for any other drag.
  std::optional<std::vector<std::string>> drop(DragId drag);

  DragId current() const { return drag_; }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  DragId drag_ = nullptr;
  std::vector<std::string> paths_;
};

}  // namespace kelbo::shell
