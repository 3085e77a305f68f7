// The engine's error codes and their message texts. A code is both the identity of a failure
// and the key of its text; hosts receive it through OnError.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "quern/errors.h"
#include "quern/export.h"

namespace quern {

// Aborts the current step of an extraction; the engine catches it itself and never lets it
// reach the host. Carries the message text of the code it was raised with.
class E_RAISE : public std::runtime_error {
 public:
  explicit E_RAISE(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

}  // namespace quern
