/*
 * Checks how a file is judged to be a program, from its name, its execute bits and its first bytes
 * together, and how the name alone can already rule it out. The file tests write real files into a
 * temporary folder and set their mode afterwards, since the verdict depends on what is on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/program_file.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The bytes of a real compiled program of this machine.
std::string elf_program() {
  std::ifstream in("/bin/true", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProgramFile, NameExecuteBitAndFirstBytesDecide) {
  TempFolder tmp;
  const std::string elf = elf_program();
  // The literal is split because a hex escape takes every hex digit after it, so "\x7fELF" would
  // read the E as part of the number. An unreadable /bin/true gives an empty string and stops the
  // test here.
  ASSERT_TRUE(elf.starts_with("\x7f" "ELF"));
  struct Case {
    const char* name;
    std::string bytes;
    mode_t mode;
    bool program;
  };
  // "empty" and "short" hold fewer bytes than the two of "#!", so the check must cope with a short
  // read.
  const Case cases[] = {
      {"setup-tool", elf, 0755, true},                           // a compiled program without extension
      {"install", "#!/bin/sh\necho hi\n", 0755, true},           // a script without extension
      {"only-owner", "#!/bin/sh\n", 0700, true},                 // any execute bit counts
      {"tool.x86_64", elf, 0755, true},                          // an extension no kind claims
      {"make-report.py", "#!/usr/bin/env python3\n", 0755, true},
      {"notes", "plain words, no program\n", 0755, false},       // the bit alone, as on a FAT stick
      {"empty", "", 0755, false},
      {"short", "#", 0755, false},
      {"not-executable", "#!/bin/sh\n", 0644, false},            // no execute bit
      {"compiled-not-executable", elf, 0644, false},
      {"report.pdf", "#!/bin/sh\n", 0755, false},                // a known extension wins over the bytes
      {"Lesson.DOCX", elf, 0755, false},
      {"notes.txt", "#!/bin/sh\n", 0755, false},
      {"song.mp3", elf, 0755, false},
  };
  for (const auto& c : cases) {
    const auto path = tmp.write(c.name, c.bytes);
    // Replacing the mode sets exactly these bits, whatever the umask gave the new file.
    fs::permissions(path, static_cast<fs::perms>(c.mode), fs::perm_options::replace);
    EXPECT_EQ(platform::is_program_file(path), c.program) << c.name;
  }
}

TEST(ProgramFile, LinksFoldersAndMissingFilesAreNoPrograms) {
  TempFolder tmp;
  const auto target = tmp.write("setup-tool", elf_program());
  fs::permissions(target, static_cast<fs::perms>(0755), fs::perm_options::replace);
  // With the target itself accepted, the refusal below can only come from the link.
  ASSERT_TRUE(platform::is_program_file(target));
  fs::create_symlink(target, tmp / "link-to-tool");
  EXPECT_FALSE(platform::is_program_file(tmp / "link-to-tool"));
  fs::create_directory(tmp / "folder");
  EXPECT_FALSE(platform::is_program_file(tmp / "folder"));
  EXPECT_FALSE(platform::is_program_file(tmp / "gone"));
}

TEST(ProgramFile, WhichNamesMayBePrograms) {
  for (const char* name : {"setup-tool", "install", "tool.x86_64", "run.py", "app.bin", "Makefile"})
    EXPECT_TRUE(platform::name_may_be_program(name)) << name;
  // "notes.TXT" shows that the case of the extension does not matter.
  for (const char* name : {"report.docx", "notes.TXT", "photo.jpg", "clip.mp4", "lessons.zip", "page.html", "a.pdf"})
    EXPECT_FALSE(platform::name_may_be_program(name)) << name;
}

}  // namespace
}  // namespace kelbo
