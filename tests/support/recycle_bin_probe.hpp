#pragma once
// The real Recycle Bin (the test process's own trash), watched, and made to fail or to forget what
// it holds where the desktop would.

#include <optional>
#include <string>
#include <vector>

#include "platform/trash.hpp"

namespace kelbo::testing {

class RecycleBinProbe final : public platform::RecycleBin {
 public:
  std::optional<platform::TrashFailure> send_failure;
  std::optional<std::string> list_failure;
  std::optional<std::string> restore_failure;
  bool list_nothing = false;  // the listing answers an empty Recycle Bin
  int lists = 0;
  std::vector<std::string> sent;

  std::expected<void, platform::TrashFailure> send(const std::filesystem::path& path) override {
    sent.push_back(path.string());
    if (send_failure) return std::unexpected(*send_failure);
    return real().send(path);
  }
  std::expected<std::vector<platform::TrashItem>, std::string> list() override {
    ++lists;
    if (list_failure) return std::unexpected(*list_failure);
    if (list_nothing) return std::vector<platform::TrashItem>{};
    return real().list();
  }
  std::expected<platform::TrashItemSize, std::string> item_size(const std::string& id) override {
    return real().item_size(id);
  }
  std::expected<void, std::string> restore(const platform::TrashItem& item, const std::string& name) override {
    if (restore_failure) return std::unexpected(*restore_failure);
    return real().restore(item, name);
  }

 private:
  static platform::RecycleBin& real() { return platform::desktop_recycle_bin(); }
};

}  // namespace kelbo::testing
