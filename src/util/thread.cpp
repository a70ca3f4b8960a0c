/*
 * Names threads and turns an escaped exception into one logged line. start_thread names the new
 * thread before its body runs through run_guarded, so a panic line carries the right name. The
 * terminate handler writes the same report but ends the process.
 */
#include "util/thread.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "log/log.hpp"

namespace kelbo {
namespace {

thread_local std::string t_name;

// The panic report of the exception being handled.
std::string describe_current_exception() {
  // Empty when std::terminate was called with no exception being handled; rethrowing a null
  // pointer is not allowed.
  const std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

void log_panic(const std::string& report) {
  log::target("kelbo_lib").error("panic in thread {}: {}", current_thread_name(), report);
  // Flushed at once, because the terminate handler ends the process right after.
  log::flush();
}

}  // namespace

std::string current_thread_name() {
  if (!t_name.empty()) return t_name;
  // On Linux the first thread's id equals the process id.
  if (static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid()) return "main";
  return "unnamed";
}

void name_current_thread(std::string_view name) {
  t_name = std::string(name);
  // The kernel keeps at most 15 bytes; the full name stays in t_name for the log.
  ::pthread_setname_np(::pthread_self(), t_name.substr(0, 15).c_str());
}

bool run_guarded(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (...) {
    log_panic(describe_current_exception());
    return false;
  }
}

std::expected<std::thread, std::string> start_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)] {
      name_current_thread(name);
      run_guarded(body);
    });
  } catch (const std::system_error& e) {
    // std::thread throws when the system cannot create a thread; the caller gets the reason as
    // text.
    return std::unexpected(std::string(e.what()));
  }
}

void end_process(int status) {
  log::flush();
  // _Exit does not write out buffered C streams, so all of them are flushed first.
  std::fflush(nullptr);
  std::_Exit(status);
}

void install_terminate_handler() {
  std::set_terminate([] {
    log_panic(describe_current_exception());
    std::_Exit(101);
  });
}

}  // namespace kelbo
