#pragma once
// The real Recycle Bin (the test process's own trash), watched, and made to fail or to forget what
// it holds where the desktop would.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/trash.hpp"
#include "support/data_home.hpp"

namespace kelbo::testing {

// The freedesktop Trash of this test process: the trash in its own data folder and that of the
// drives named, never the trash of the machine's other drives (a loop-mounted drive with a trashed
// file of its own must not show up in a test).
inline std::unique_ptr<platform::RecycleBin> test_trash(const std::vector<std::filesystem::path>* drive_tops = nullptr) {
  return platform::trash_in([drive_tops] {
    return platform::TrashPlaces{test_data_home(), drive_tops ? *drive_tops : std::vector<std::filesystem::path>{}};
  });
}

class RecycleBinProbe final : public platform::RecycleBin {
 public:
  std::optional<platform::TrashFailure> send_failure;
  std::optional<std::string> restore_failure;
  bool list_nothing = false;  // the listing answers no items
  // Trash folders each listing names as unreadable besides the real ones (a drive whose FUSE
  // program ended, say).
  std::vector<platform::UnreadableTrash> also_unreadable;
  int lists = 0;
  std::vector<std::string> sent;
  // Drives whose trash is read besides the test's own (a stick's ".Trash-<uid>").
  std::vector<std::filesystem::path> drive_tops;
  // Called as each send or restore begins, before anything moves.
  std::function<void()> before_step;

  std::expected<void, platform::TrashFailure> send(const std::filesystem::path& path) override {
    if (before_step) before_step();
    sent.push_back(path.string());
    if (send_failure) return std::unexpected(*send_failure);
    return real_->send(path);
  }
  platform::TrashListing list() override {
    ++lists;
    auto listing = real_->list();
    if (list_nothing) listing.items.clear();
    listing.unreadable.insert(listing.unreadable.end(), also_unreadable.begin(), also_unreadable.end());
    return listing;
  }
  std::expected<platform::TrashItemSize, std::string> item_size(const std::string& id) override {
    return real_->item_size(id);
  }
  std::expected<void, std::string> restore(const platform::TrashItem& item, const std::string& name,
                                           const std::function<void()>& before_placeholder) override {
    if (before_step) before_step();
    if (restore_failure) return std::unexpected(*restore_failure);
    return real_->restore(item, name, before_placeholder);
  }
  std::size_t drop_orphan_info(const std::filesystem::path& original) override {
    return real_->drop_orphan_info(original);
  }

 private:
  std::unique_ptr<platform::RecycleBin> real_ = test_trash(&drive_tops);
};

}  // namespace kelbo::testing
