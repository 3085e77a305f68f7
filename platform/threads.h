// Where the engine's worker threads run, and what they are called: the system's thread
// placement, kept out of the engine. Inside the library only.
#pragma once

#include <cstdint>
#include <thread>

namespace quern::platform {

// A set of processor cores, in the system's own form.
struct CoreSet {
  alignas(8) unsigned char bits[128] = {};
};

// Sends `worker`, just started, to the cores the process may use other than the caller's,
// and gives those cores in `run`: a new thread starts on its creator's core and would share it
// until the scheduler moves one. False, and nothing moved, on a system of one core or one that
// does not say.
bool MoveAwayFromCaller(std::thread& worker, CoreSet& run);
// On the calling thread: it may run on every core of `run` again.
void RunOnCores(const CoreSet& run);
// Names the calling thread as profilers and debuggers show it (at most 15 characters).
void NameThisThread(const char* name);

}  // namespace quern::platform
