/*
 * MoveAwayFromCaller pins a new worker to every permitted core but the caller's and returns the
 * full mask in run. The worker passes that mask to RunOnCores to widen itself again. CoreSet's
 * bytes are read as the system's cpu_set_t, and the static_assert keeps the sizes equal.
 */
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

namespace quern::platform {

static_assert(sizeof(CoreSet) == sizeof(cpu_set_t));

namespace {

cpu_set_t* Native(CoreSet& set) {
  return reinterpret_cast<cpu_set_t*>(set.bits);
}
const cpu_set_t* Native(const CoreSet& set) {
  return reinterpret_cast<const cpu_set_t*>(set.bits);
}

}  // namespace

bool MoveAwayFromCaller(std::thread& worker, CoreSet& run) {
  CoreSet all;
  const int here = sched_getcpu();
  // Fewer than two cores, or a current core outside the mask, would leave the worker no core once
  // this one is cleared.
  if (here < 0 || sched_getaffinity(0, sizeof(cpu_set_t), Native(all)) != 0 ||
      !CPU_ISSET(here, Native(all)) || CPU_COUNT(Native(all)) < 2)
    return false;
  CoreSet others = all;
  CPU_CLR(here, Native(others));
  if (pthread_setaffinity_np(worker.native_handle(), sizeof(cpu_set_t), Native(others)) != 0)
    return false;
  run = all;
  return true;
}

void RunOnCores(const CoreSet& run) {
  pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), Native(run));
}

void NameThisThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

}  // namespace quern::platform
