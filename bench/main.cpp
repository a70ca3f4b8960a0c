// kelbo_bench [section [arguments...]]: runs one section, or every section with its defaults.

#include <cstdio>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "sections.hpp"

namespace {

struct Section {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
};

constexpr Section kSections[] = {
    {"cleanup", kelbo::bench::cleanup_section},
    {"extract", kelbo::bench::extract_section},
    {"find", kelbo::bench::find_section},
    {"scan", kelbo::bench::scan_section},
};

// Run only when asked for by name: the program section needs a display and starts the whole
// program, the lanes section needs root to mount a drive.
constexpr Section kNamedSections[] = {
    {"lanes", kelbo::bench::lanes_section},
    {"program", kelbo::bench::program_section},
};

}  // namespace

int main(int argc, char** argv) {
  kelbo::sqlite::configure_library();  // as the program does
  if (argc < 2) {
    int status = 0;
    for (auto& section : kSections) status |= section.run({});
    return status;
  }
  const std::string name = argv[1];
  for (auto& section : kSections)
    if (name == section.name) return section.run(std::vector<std::string>(argv + 2, argv + argc));
  for (auto& section : kNamedSections)
    if (name == section.name) return section.run(std::vector<std::string>(argv + 2, argv + argc));
  std::fprintf(stderr, "usage: kelbo_bench [section [arguments...]]; sections:");
  for (auto& section : kSections) std::fprintf(stderr, " %s", section.name);
  for (auto& section : kNamedSections) std::fprintf(stderr, " %s", section.name);
  std::fprintf(stderr, "\n");
  return 2;
}
