/*
 * Files handed-over paths and reports what became of them. On its own thread, filing_loop has
 * gather_batch turn a burst of paths into a list, file_batch run file_one on each distinct path,
 * and report_batch turn the resulting FilingOutcome into a notification and page events. A file
 * that cannot be filed becomes a failed entry and does not stop the rest. The rules, the School
 * Files root and the batch id are settled once per batch and lent to file_one through
 * BatchContext.
 */
#include "filing/filing.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "db/settings.hpp"
#include "error/messages.hpp"
#include "filing/subject_rules.hpp"
#include "index/file_facts.hpp"
#include "log/log.hpp"
#include "ops/journal.hpp"
#include "ops/moves.hpp"
#include "organize/placement.hpp"
#include "paths/paths.hpp"
#include "platform/program_file.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"
#include "util/thread.hpp"
#include "util/utf8.hpp"
#include "worker/changed.hpp"
#include "worker/notifier.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

spdlog::logger& filing_log() { return log::target("kelbo_lib::filing"); }

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Why a path must stay where it is, before anything is read of it beyond its type. Shortcuts,
// settings files, this desktop's launchers and scripts, and programs without a program extension
// stop working when moved. Installers and archives the teacher hands over herself are filed, as
// Windows' installers and zip files are; only the organiser and Clean up leave those where they
// are. Only a name that may be a program is looked into on disk.
std::optional<AppError> refusal(const std::string& path, std::string_view name) {
  struct stat st;
  // stat follows links, so a link to a folder is refused as a folder too.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return AppError(ErrorCode::Validation, messages::kFolderStays);
  if (left_in_place(name, file_ext(name)) == LeftInPlace::Shortcut || platform::is_program_file(path))
    return AppError(ErrorCode::Validation, messages::kShortcutStays);
  // Looks for a browser's partial file beside this one: "report.pdf" is refused while
  // "report.pdf.part" exists.
  if (exists(path + ".part") || exists(path + ".crdownload"))
    return AppError(ErrorCode::InUse, messages::kStillDownloading);
  return std::nullopt;
}

// "/home/a.txt" gives "/home". For "/a.txt" the slash is at 0 and cutting there would leave
// nothing, hence the special case.
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Holds references only, so it must not outlive the locals of file_batch it points to.
struct BatchContext {
  const AppState& state;
  const std::string& school_files;
  const std::vector<SubjectRule>& rules;
  const std::optional<std::string>& batch;
};

// Adds one entry to the outcome on each way out, filed or failed, so the two lists together count
// the batch.
void file_one(const BatchContext& batch, const std::string& path, FilingOutcome& outcome) {
  // The converted name is for messages, the log phrase and the placement; disk access keeps using
  // the path's own bytes.
  std::string name = lossy_utf8(last_component(path));
  if (name.empty()) name = lossy_utf8(path);
  const auto phrase = kind_phrase(name);
  // `reason` goes into the log, which names no file above debug level; `message` to the user.
  auto stays = [&](std::string message, std::string_view reason) {
    filing_log().warn("Move to Kelbo: {} stays ({})", phrase, reason);
    filing_log().debug("Move to Kelbo left {}", path);
    outcome.failed.push_back({name, std::move(message)});
  };
  auto failed = [&](const AppError& error) { stays(error.message, error.message); };
  auto filed = [&](FiledEntry entry) {
    filing_log().info("Move to Kelbo: {} is in {}", phrase, entry.folder);
    outcome.filed.push_back(std::move(entry));
  };

  // A name that names nothing (mistyped in a terminal, or a file gone before it arrived) is said
  // as the launch says it on its terminal: with the path she gave, to check.
  if (!exists(path)) return stays(fmt::format(messages::kNoFileThere, lossy_utf8(path)), "there is no file at that path");
  if (auto refused = refusal(path, last_component(path))) return failed(*refused);
  const auto facts = read_file_facts(path);
  // Without facts the current time stands in, so that a placement can still be worked out.
  const std::int64_t modified = facts ? facts->modified : unix_now();
  const Placement placement = suggest_destination(batch.school_files, name, modified, batch.rules);

  auto canonical = canonical_path(path);
  if (!canonical) return failed(canonical.error());
  // The parent is taken from the canonical path, so a file reached through a linked folder is
  // judged by where it really lies.
  const std::string parent = parent_of(*canonical);
  // A file already under its destination counts as filed without a move, and is reported with the
  // folder it is in now.
  if (lies_inside(parent, placement.dest_dir))
    return filed({name, folder_label(batch.school_files, parent), *canonical});

  auto moved = move_one(batch.state, path, placement.dest_dir, OpKind::AutoSort, batch.batch);
  if (!moved) return failed(moved.error());
  // The name comes from the path move_one answers, so the report shows the name the file has after
  // the move.
  filed({lossy_utf8(moved->filename().string()), folder_label(batch.school_files, placement.dest_dir),
         moved->string()});
}

}  // namespace

// The quiet time starts again with each path. With 800 ms, paths arriving at 0, 700 and 1400 ms
// form one batch, and one at 2300 ms starts the next.
std::vector<std::string> gather_batch(Channel<std::string>::Receiver& paths, std::chrono::milliseconds quiet) {
  std::vector<std::string> batch;
  auto first = paths.receive();
  if (!first) return batch;
  batch.push_back(std::move(*first));
  while (true) {
    bool closed = false;
    auto next = paths.receive_for(quiet, &closed);
    // Silence and a closed channel both end the batch here; what was gathered is still returned,
    // and a closed channel shows at the next call's first receive.
    if (!next) break;
    batch.push_back(std::move(*next));
  }
  return batch;
}

FilingOutcome file_batch(const AppState& state, const std::vector<std::string>& received) {
  FilingOutcome outcome;
  // Asked for anew with each batch, so rules changed in Settings apply without a restart.
  const auto rules = effective_subject_rules(load_settings(state).subject_rules);
  auto school_files = school_files_root(state.roots);
  // With no School Files root there is nowhere to file to, so each path fails with the same
  // message and no file is touched.
  if (!school_files) {
    for (const auto& path : received) {
      std::string name = lossy_utf8(last_component(path));
      outcome.failed.push_back({name.empty() ? lossy_utf8(path) : name, school_files.error().message});
    }
    return outcome;
  }

  std::vector<std::string> distinct;
  for (const auto& path : received) {
    bool seen = false;
    // The first spelling of a path is kept. A second entry for the same file would find it already
    // moved and report it as missing.
    for (const auto& kept : distinct) seen = seen || same_path(kept, path);
    if (!seen) distinct.push_back(path);
  }
  std::optional<std::string> batch_id;
  // Counted after duplicates are gone: one file handed over twice gets no batch id, two different
  // files share one.
  if (distinct.size() > 1) batch_id = new_batch_id("kelbo");
  const BatchContext batch{state, *school_files, rules, batch_id};
  for (const auto& path : distinct) file_one(batch, path, outcome);
  return outcome;
}

std::string common_folder(const FilingOutcome& outcome) {
  if (outcome.filed.empty()) return "School Files";
  for (const auto& entry : outcome.filed)
    if (entry.folder != outcome.filed.front().folder) return "School Files";
  return outcome.filed.front().folder;
}

std::optional<Notification> batch_notification(const FilingOutcome& outcome) {
  const auto filed = outcome.filed.size();
  const auto failed = outcome.failed.size();
  if (filed == 0 && failed == 0) return std::nullopt;
  if (failed == 0) {
    if (filed == 1)
      return Notification{"Saved for you", fmt::format("{} is in {}.", outcome.filed[0].name, outcome.filed[0].folder)};
    return Notification{"Saved for you", fmt::format("{} files are in {}.", filed, common_folder(outcome))};
  }
  // At least one entry failed from here on. Only the first is spelled out: 3 filed and 1 failed
  // give "Saved 3 of 4 files" with that one's reason.
  const auto& first = outcome.failed.front();
  if (filed > 0)
    return Notification{fmt::format("Saved {} of {} files", filed, filed + failed),
                        fmt::format("{}: {}", first.name, first.message)};
  if (failed == 1) return Notification{fmt::format("Kelbo could not file {}", first.name), first.message};
  return Notification{"Kelbo could not file those files", fmt::format("{}: {}", first.name, first.message)};
}

std::string notice_text(const Notification& notice) {
  // "Saved for you" gets a full stop before the body; a title already ending in a mark gets no
  // second one.
  const bool ends = !notice.title.empty() && std::string_view(".!?").find(notice.title.back()) != std::string_view::npos;
  return fmt::format("{}{} {}", notice.title, ends ? "" : ".", notice.body);
}

void report_batch(const FilingOutcome& outcome, const FilingOutlets& outlets) {
  bool unseen = false;
  auto notice = batch_notification(outcome);
  if (notice && outlets.notifier) {
    if (auto shown = outlets.notifier->show(notice->title, notice->body); !shown) {
      filing_log().warn("Move to Kelbo notification: {}", shown.error());
      // Set only when a notifier was there and failed to show the notice.
      unseen = true;
    }
  }
  if (!outlets.emit) return;
  // Without a notification a refusal would pass unseen: the window comes forward with its toast.
  if (unseen && !outcome.failed.empty()) {
    outlets.emit(kFilingNoticeEvent, Json{{"text", notice_text(*notice)}});
    if (outlets.show_window) outlets.show_window();
  }
  if (!outcome.filed.empty()) {
    Json sorted = Json::object();
    // Name and path are those of the first filed entry, while the count and the folder speak for
    // the whole batch.
    sorted["name"] = outcome.filed.front().name;
    sorted["folder"] = common_folder(outcome);
    sorted["path"] = outcome.filed.front().path;
    sorted["count"] = outcome.filed.size();
    outlets.emit(kSortedEvent, std::move(sorted));
  }
  // Sent even when every file was refused, with no payload.
  outlets.emit(kChangedEvent, nullptr);
}

void filing_loop(Channel<std::string>::Receiver paths, const FilingOutlets& outlets, std::shared_ptr<AppState> state) {
  while (true) {
    auto received = gather_batch(paths, kFilingQuietWindow);
    // gather_batch waits for a first path, so an empty batch means the channel is closed.
    if (received.empty()) return;
    report_batch(file_batch(*state, received), outlets);
  }
}

bool start_filing_thread(Channel<std::string>::Receiver paths, FilingOutlets outlets, std::shared_ptr<AppState> state) {
  // The lambda below is not mutable, so its captures are const; through the pointer the receiver
  // can still be moved out, which also means the lambda can run only once.
  auto receiver = std::make_shared<Channel<std::string>::Receiver>(std::move(paths));
  auto thread = start_thread("kelbo-filing", [receiver, outlets = std::move(outlets), state = std::move(state)] {
    filing_loop(std::move(*receiver), outlets, state);
  });
  if (!thread) {
    filing_log().error("could not start the Move to Kelbo thread: {}", thread.error());
    return false;
  }
  // Nobody joins the thread: it ends when the channel closes, and its own share of the state keeps
  // that alive until then.
  thread->detach();
  return true;
}

}  // namespace kelbo
