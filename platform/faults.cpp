// The faults tests install: opens, creates, reads, writes and closes that fail on purpose.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/detail.h"
#include "platform/platform.h"

namespace quern::platform {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Faults

namespace {

std::mutex faultMutex;
// Lets every query skip the mutex while no plan is installed; the release store in InstallFaults
// pairs with the acquire loads.
std::atomic<bool> faultsInstalled{false};
FaultPlan faultPlan;
int writesSeen = 0;
int readsSeen = 0;

}  // namespace

namespace detail {

bool OpenFaulted(std::string_view path) {
  if (!faultsInstalled.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(faultMutex);
  // An empty failOpenOf disables the fault; both paths are compared in native form.
  return !faultPlan.failOpenOf.empty() && ToNativePath(faultPlan.failOpenOf) == ToNativePath(path);
}

bool ReadFaulted() {
  if (!faultsInstalled.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(faultMutex);
  // A negative readsBeforeFailure disables reads and leaves the counter still. With 2 and
  // readsToFault 1, reads 0 and 1 pass, read 2 fails and later reads pass; with readsToFault
  // negative, every read from index 2 on fails.
  if (faultPlan.readsBeforeFailure < 0) return false;
  const int index = readsSeen++;
  return index >= faultPlan.readsBeforeFailure &&
         (faultPlan.readsToFault < 0 ||
          index < faultPlan.readsBeforeFailure + faultPlan.readsToFault);
}

bool CreateFaulted(std::string_view path) {
  if (!faultsInstalled.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(faultMutex);
  if (faultPlan.failCreateBelow.empty()) return false;
  // Compared in the engine's form, as the system would take both paths.
  std::string below = FromNativePath(ToNativePath(faultPlan.failCreateBelow));
  // Trailing backslashes go so that "D:\out\" faults "D:\out\a" but not "D:\out" itself or
  // "D:\outer\a".
  while (!below.empty() && below.back() == '\\')
    below.pop_back();
  return FromNativePath(ToNativePath(path)).starts_with(below + "\\");
}

bool CloseFaulted() {
  if (!faultsInstalled.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(faultMutex);
  return faultPlan.failClose;
}

WriteFault NextWriteFault() {
  if (!faultsInstalled.load(std::memory_order_acquire)) return WriteFault::None;
  std::lock_guard lock(faultMutex);
  // Unlike reads, every write advances the counter, even with no write fault planned. With
  // writesToSkip 1 and writesToFault 2, write 0 passes, writes 1 and 2 fault, and write 3 passes.
  int index = writesSeen++;
  if (faultPlan.write == WriteFault::None || index < faultPlan.writesToSkip)
    return WriteFault::None;
  if (faultPlan.writesToFault >= 0 && index >= faultPlan.writesToSkip + faultPlan.writesToFault)
    return WriteFault::None;
  return faultPlan.write;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Faults

void InstallFaults(const FaultPlan& plan) {
  std::lock_guard lock(faultMutex);
  faultPlan = plan;
  // The counters restart, so a new plan counts from its own installation.
  writesSeen = 0;
  readsSeen = 0;
  faultsInstalled.store(true, std::memory_order_release);
}

void ClearFaults() {
  std::lock_guard lock(faultMutex);
  faultPlan = FaultPlan{};
  writesSeen = 0;
  readsSeen = 0;
  faultsInstalled.store(false, std::memory_order_release);
}

}  // namespace quern::platform
