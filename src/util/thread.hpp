#pragma once
// Every thread the program starts runs its body through one wrapper, so that an exception that
// escapes a body is logged as "panic in thread {}: {}" and ends that thread only.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace kelbo {

// The current thread's name as panic lines report it: the name it was started with, "main" for
// the process's first thread, "unnamed" for any other thread.
std::string current_thread_name();

// Gives the calling thread its name (the main thread calls this with "main").
void name_current_thread(std::string_view name);

// Runs `body`; an exception that escapes it is logged (error, target kelbo_lib) and swallowed.
// Answers whether the body finished.
bool run_guarded(const std::function<void()>& body);

// Starts a named thread whose body runs through run_guarded. Answers why it could not start.
std::expected<std::thread, std::string> start_thread(std::string name, std::function<void()> body);

// What escapes everything else (an exception out of a noexcept function, std::terminate itself):
// logged like a panic, then the process ends with status 101. The previous handler is not called,
// so nothing goes to standard error.
void install_terminate_handler();

// Ends the process with `status` once the log and standard output are written out. No destructor
// of a static object runs: the worker, scan, filing and pool threads may still be in the middle
// of their work, and they use those objects (the log, tables, the database) until the very end.
// What they leave unfinished is settled at the next start, as after a power cut.
[[noreturn]] void end_process(int status);

}  // namespace kelbo
