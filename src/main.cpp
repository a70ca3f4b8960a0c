/*
 * Starts the program and hands control to run(), which ends the process itself, so the flush and
 * exit status 101 are reached only after an escaped exception.
 */
#include <cstdlib>
#include <exception>

#include "db/sqlite.hpp"
#include "lib.hpp"
#include "log/log.hpp"
#include "util/thread.hpp"

int main(int argc, char** argv) {
  kelbo::name_current_thread("main");
  kelbo::sqlite::configure_library();
  try {
    kelbo::run(argc, argv);
  } catch (const std::exception& e) {
    kelbo::log::target("kelbo_lib").error("panic in thread main: {}", e.what());
  } catch (...) {
    kelbo::log::target("kelbo_lib").error("panic in thread main: unknown exception");
  }
  kelbo::log::flush();
  return 101;
}
