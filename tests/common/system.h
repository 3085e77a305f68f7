// What tests need of the system beside the library, on every system: environment variables and
// special files.
#pragma once

#include <filesystem>
#include <string>

namespace quern::test {

void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);
// Makes a named pipe (FIFO) at `path`; false where the file system has none.
bool MakeFifo(const std::filesystem::path& path);

}  // namespace quern::test
