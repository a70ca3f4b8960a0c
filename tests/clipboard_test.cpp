/*
 * Checks copying files to the clipboard at three levels: copy_files with a fake clipboard, the
 * forms built from a list of paths, and the desktop clipboard read back by a separate program.
 * Paths are checked against the roots and made canonical before anything is put, so a refused list
 * leaves the clipboard as it was. The last level needs two helpers that keep the GTK main loop
 * running on the test's own thread, one while the copy runs on a worker and the other while the
 * reading program asks for the data.
 */
#include "shell/clipboard.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "error/messages.hpp"
#include "support/desktop_fakes.hpp"
#include "support/display.hpp"
#include "support/log_capture.hpp"
#include "support/roots_sandbox.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

using testing::FakeClipboard;

using Sandbox = testing::RootsSandbox;

TEST(CopyFiles, PutsTheCanonicalPathsInTheOrderGiven) {
  Sandbox box;
  auto quiz = box.temp.write("Desktop/Grade 7/Quiz 1.docx");
  auto notes = box.temp.write("Documents/notes.txt");
  fs::create_symlink(notes, box.desktop / "notes link.txt");
  FakeClipboard clipboard;

  struct Case {
    std::vector<std::string> sent;
    std::vector<std::string> put;
  };
  // Each path is resolved before it is put: the closing slash goes, "./" is folded and a link
  // gives way to its target. The order stays the sender's and is not sorted.
  const Case cases[] = {
      {{quiz.string()}, {quiz.string()}},
      {{notes.string(), quiz.string()}, {notes.string(), quiz.string()}},
      {{(box.desktop / "Grade 7").string() + "/"}, {(box.desktop / "Grade 7").string()}},  // a folder counts
      {{(box.desktop / "notes link.txt").string()}, {notes.string()}},
      {{(box.desktop / "Grade 7/./Quiz 1.docx").string()}, {quiz.string()}},
  };
  for (auto& c : cases) {
    clipboard.puts.clear();
    auto copied = copy_files(box.roots, c.sent, clipboard);
    ASSERT_TRUE(copied) << c.sent[0] << ": " << copied.error().message;
    // One put holds the whole list. With a put for each file, the last would replace those before
    // it.
    ASSERT_EQ(clipboard.puts.size(), 1u);
    EXPECT_EQ(clipboard.puts[0], c.put);
  }
}

TEST(CopyFiles, RefusesBeforeTouchingTheClipboard) {
  Sandbox box;
  auto inside = box.temp.write("Desktop/plan.docx");
  auto outside = box.temp.write("Pictures/photo.jpg");
  // Written and then removed, so that the path lies inside the roots and is refused only because
  // the file is missing.
  auto gone = box.temp.write("Documents/gone.pdf");
  fs::remove(gone);
  fs::create_symlink(outside, box.desktop / "photo link.jpg");
  const std::string link = (box.desktop / "photo link.jpg").string();

  struct Case {
    std::vector<std::string> sent;
    ErrorCode kind;
    std::string message;
    std::optional<std::string> path;
  };
  // One bad path refuses the whole list, even after a good one. The error holds the path as it was
  // sent, so for the link it is the link and not the photo it leads to.
  const Case cases[] = {
      {{inside.string(), outside.string()}, ErrorCode::OutsideRoots, messages::kOutsideRoots, outside.string()},
      // A link inside the roots to a file outside them is the file outside.
      {{link}, ErrorCode::OutsideRoots, messages::kOutsideRoots, link},
      {{inside.string(), gone.string()}, ErrorCode::NotFound, messages::kFileNotFound, gone.string()},
      {{"Desktop/plan.docx"}, ErrorCode::InvalidPath, messages::kPathNotComplete, "Desktop/plan.docx"},
      {{(box.desktop / "../Pictures/photo.jpg").string()}, ErrorCode::InvalidPath, messages::kPathStepsOutside,
       (box.desktop / "../Pictures/photo.jpg").string()},
  };
  for (auto& c : cases) {
    FakeClipboard clipboard;
    auto copied = copy_files(box.roots, c.sent, clipboard);
    ASSERT_FALSE(copied) << c.sent.back();
    EXPECT_EQ(copied.error().kind, c.kind) << c.sent.back();
    EXPECT_EQ(copied.error().message, c.message);
    EXPECT_EQ(copied.error().path, c.path);
    EXPECT_TRUE(clipboard.puts.empty()) << c.sent.back();
  }
}

TEST(CopyFiles, AClipboardThatRefusesOrNoFilesIsTheCopyFailure) {
  Sandbox box;
  auto plan = box.temp.write("Desktop/plan.docx");
  struct Case {
    std::vector<std::string> sent;
    std::optional<std::string> refusal;
    std::string logged;
  };
  // Both causes give the caller the same error, without a path; only the log tells them apart. An
  // empty list is a failure and not a copy of nothing.
  const Case cases[] = {
      {{plan.string()}, "the display did not take the file list",
       "clipboard: Windows did not let Kelbo use it (the display did not take the file list)"},
      {{}, std::nullopt, "clipboard: Windows did not let Kelbo use it (there were no files to put on it)"},
  };
  for (auto& c : cases) {
    testing::LogCapture log;
    FakeClipboard clipboard;
    clipboard.refusal = c.refusal;
    auto copied = copy_files(box.roots, c.sent, clipboard);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind, ErrorCode::Io);
    EXPECT_EQ(copied.error().message, messages::kCopyFailed);
    EXPECT_FALSE(copied.error().path);
    EXPECT_TRUE(clipboard.puts.empty());
    EXPECT_EQ(log.messages("kelbo_lib::clipboard"), std::vector<std::string>{c.logged});
  }
}

TEST(ClipboardFormats, UrisEscapeWhatAFileNameMayHoldAndTheTextStaysReadable) {
  // The URI keeps the lone byte exactly, as %E9, while the text form has to be UTF-8 and gets
  // U+FFFD in its place. The percent sign in the name becomes %25, or it would read as the start
  // of an escape.
  const std::string odd = std::string("/home/t/Desktop/caf\xE9 #1 100%.txt");  // Latin-1 byte: not UTF-8
  auto formats = shell::clipboard_formats({"/home/t/Desktop/Grade 7 Quiz.docx", odd});
  EXPECT_EQ(formats.uris, (std::vector<std::string>{"file:///home/t/Desktop/Grade%207%20Quiz.docx",
                                                    "file:///home/t/Desktop/caf%E9%20%231%20100%25.txt"}));
  EXPECT_EQ(formats.gnome_copied_files,
            "copy\nfile:///home/t/Desktop/Grade%207%20Quiz.docx\nfile:///home/t/Desktop/caf%E9%20%231%20100%25.txt");
  EXPECT_EQ(formats.text, "/home/t/Desktop/Grade 7 Quiz.docx\n/home/t/Desktop/caf\uFFFD #1 100%.txt");
}

// Runs `work` on another thread while this one serves the GTK main loop, as command bodies do.
template <class Work>
auto from_a_worker(Work work) -> decltype(work()) {
  // Default-constructed here and assigned on the worker, so the result type must allow both. It is
  // read only after the join, when the worker can no longer write to it.
  decltype(work()) result;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    result = work();
    done = true;
  });
  // Joining at once would block the main loop, and work that waits for that loop would never end.
  if (!testing::serve_main_loop_until([&] { return done.load(); })) {
    // A thread that never ends cannot be joined: the test program stops here, saying why.
    std::fprintf(stderr, "the work on the worker thread did not end within the patience\n");
    std::abort();
  }
  worker.join();
  return result;
}

// What another program reading the clipboard gets for `target`, while this one serves it.
std::optional<std::string> read_from_another_program(const std::string& target) {
  const char* argv[] = {KELBO_CLIPBOARD_READ, target.c_str(), nullptr};
  GPid pid = 0;
  gint out = -1;
  GError* error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD is required for the child watch below, which collects the exit
  // status itself. Only the child's standard output is piped.
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                nullptr, &pid, nullptr, &out, nullptr, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return std::nullopt;
  }
  struct Child {
    bool ended = false;
    gint status = -1;
  } child;
  // GLib takes a plain function pointer, so the lambda captures nothing and reaches the struct
  // through the data pointer. The struct must therefore live until the watch has fired, which
  // happens only while the main loop is served.
  g_child_watch_add(pid, [](GPid, gint status, gpointer data) {
    auto* c = static_cast<Child*>(data);
    c->status = status;
    c->ended = true;
  }, &child);
  // The selection request is served meanwhile.
  const bool ended = testing::serve_main_loop_until([&] { return child.ended; });
  // After the kill the loop is served again, so that the watch can fire while the struct it writes
  // to is still in scope.
  if (!ended) {
    ADD_FAILURE() << "the program reading the clipboard did not end within the patience";
    ::kill(pid, SIGKILL);
    testing::serve_main_loop_until([&] { return child.ended; });
  }
  g_spawn_close_pid(pid);

  std::string text;
  char buffer[4096];
  // By now the child has ended and its end of the pipe is closed, so read returns 0 once the text
  // is used up. The output has to fit in the pipe's buffer, as nothing empties it while the child
  // runs.
  for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out);
  // A child that was killed or ended with a non-zero status gives nullopt; one that succeeded
  // without printing gives an empty string.
  if (!ended || !g_spawn_check_wait_status(child.status, nullptr)) return std::nullopt;
  return text;
}

TEST(DesktopClipboard, OtherProgramsPasteTheFilesInEachForm) {
  ASSERT_TRUE(testing::open_test_display());
  Sandbox box;
  auto quiz = box.temp.write("Desktop/Grade 7 Quiz.docx");
  auto notes = box.temp.write("Documents/notes é.txt");
  auto outside = box.temp.write("Pictures/photo.jpg");
  // g_filename_to_uri hands over a string that the caller must free, hence the copy before g_free.
  const auto uri = [](const fs::path& path) {
    gchar* text = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string copy = text;
    g_free(text);
    return copy;
  };
  const auto copy = [&](std::vector<std::string> paths) {
    // Capturing by reference holds because from_a_worker joins the thread before it returns.
    return from_a_worker([&] { return copy_files(box.roots, paths, shell::desktop_clipboard()); });
  };

  auto copied = copy({quiz.string(), notes.string()});
  ASSERT_TRUE(copied) << copied.error().message;
  // The forms end differently: text/uri-list closes each line with CRLF, the last one too, while
  // the other two put a bare newline only between entries.
  EXPECT_EQ(read_from_another_program("text/uri-list"), uri(quiz) + "\r\n" + uri(notes) + "\r\n");
  EXPECT_EQ(read_from_another_program("x-special/gnome-copied-files"), "copy\n" + uri(quiz) + "\n" + uri(notes));
  EXPECT_EQ(read_from_another_program("UTF8_STRING"), quiz.string() + "\n" + notes.string());

  // A refused copy leaves the clipboard as it was.
  ASSERT_FALSE(copy({notes.string(), outside.string()}));
  EXPECT_EQ(read_from_another_program("text/uri-list"), uri(quiz) + "\r\n" + uri(notes) + "\r\n");

  // A second copy replaces the first.
  copied = copy({notes.string()});
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(read_from_another_program("text/uri-list"), uri(notes) + "\r\n");
}

}  // namespace
}  // namespace kelbo
