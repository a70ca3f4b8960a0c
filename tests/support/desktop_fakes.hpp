#pragma once
// An opener and a clipboard that keep what they are asked to do instead of asking the desktop,
// and refuse with a given reason when told to.

#include <optional>
#include <string>
#include <vector>

#include "clipboard/clipboard.hpp"
#include "ops/opener.hpp"

namespace kelbo::testing {

class FakeOpener final : public Opener {
 public:
  struct Request {
    std::string action;  // "open" or "show"
    std::string path;
    bool operator==(const Request&) const = default;
  };
  std::vector<Request> requests;
  std::optional<std::string> refusal;

  OpenerResult open_path(const std::string& path) override { return take("open", path); }
  OpenerResult show_item(const std::string& path) override { return take("show", path); }

 private:
  OpenerResult take(std::string action, const std::string& path) {
    requests.push_back({std::move(action), path});
    if (refusal) return std::unexpected(*refusal);
    return {};
  }
};

class FakeClipboard final : public FileClipboard {
 public:
  std::vector<std::vector<std::string>> puts;
  std::optional<std::string> refusal;

  ClipboardResult put_files(const std::vector<std::string>& paths) override {
    if (refusal) return std::unexpected(*refusal);
    puts.push_back(paths);
    return {};
  }
};

}  // namespace kelbo::testing
