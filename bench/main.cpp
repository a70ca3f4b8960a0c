// kelbo_bench [section [arguments...]]: runs one section, or every section with its defaults.

#include <cstdio>
#include <string>
#include <vector>

#include "sections.hpp"

namespace {

struct Section {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
};

constexpr Section kSections[] = {
    {"extract", kelbo::bench::extract_section},
    {"find", kelbo::bench::find_section},
    {"scan", kelbo::bench::scan_section},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    int status = 0;
    for (auto& section : kSections) status |= section.run({});
    return status;
  }
  const std::string name = argv[1];
  for (auto& section : kSections)
    if (name == section.name) return section.run(std::vector<std::string>(argv + 2, argv + argc));
  std::fprintf(stderr, "usage: kelbo_bench [section [arguments...]]; sections:");
  for (auto& section : kSections) std::fprintf(stderr, " %s", section.name);
  std::fprintf(stderr, "\n");
  return 2;
}
