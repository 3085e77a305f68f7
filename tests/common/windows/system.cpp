#include "common/system.h"

#include <stdlib.h>

namespace quern::test {

void SetEnv(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

void UnsetEnv(const std::string& name) {
  // An empty value takes the variable away.
  _putenv_s(name.c_str(), "");
}

bool MakeFifo(const std::filesystem::path&) {
  return false;
}

}  // namespace quern::test
