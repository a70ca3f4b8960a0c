#pragma once
// How a writer of many batches (the start-up scan) gives way between two of them.
//
// A fixed sleep after every batch cost an idle machine much of a large scan (a million files make
// 40,000 batches: 200 s of sleep) and still let a search arrive in the middle of the next batch. So
// the scan now waits only for someone: while a search runs or waits to run it holds back its next
// batch (for at most MOST_SEARCH_WAIT at a time, so that a long run of searches cannot stop the
// scan); while another thread waits for the database lock it lets that thread take it; and while
// the machine is busy (tasks waiting for a processor a fifth of the time) it sleeps CHUNK_PAUSE,
// so that the teacher's own programs keep their share. An idle machine indexes at full speed.

#include <chrono>

namespace kelbo {

class AppState;

inline constexpr std::chrono::milliseconds MOST_SEARCH_WAIT{500};

// Answers the time it waited. `most_search_wait` bounds the wait for searches.
std::chrono::nanoseconds give_way(const AppState& state, std::chrono::nanoseconds most_search_wait = MOST_SEARCH_WAIT);

// Waits while a search runs or waits to run, at most `most_wait`: for the scan's text readers,
// whose next document would take a core from the search.
void wait_for_searches(const AppState& state, std::chrono::nanoseconds most_wait = MOST_SEARCH_WAIT);

// True while tasks have waited for a processor a fifth of the last ten seconds (the kernel's
// pressure figure, which the scan's own threads hardly move on an idle machine); where the kernel
// keeps none, while the load over the last minute is twice the number of cores.
bool machine_is_busy();

}  // namespace kelbo
