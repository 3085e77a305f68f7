// The writer's name checks over arbitrary relative paths: every name it accepts extracts to the
// very path it came from, below the extract directory, and holds nothing a name may not.
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/bh/bh_format.h"
#include "engine/bh/bh_writer.h"
#include "engine/support/path_names.h"
#include "platform/platform.h"

namespace {

// The path with its empty and "." components dropped and "\" separators: what extraction
// should give back.
std::string Normalized(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    const std::size_t end = path.find_first_of("\\/");
    const std::string_view part = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto stored = quern::BhStoredName(path, why);
  if (!stored) {
    // A refusal always says why, unless the path is the current directory itself.
    Check(!why.empty() || Normalized(path).empty());
    return 0;
  }
  Check(why.empty());
  Check(!stored->empty() && stored->size() <= quern::bh::kMaxNameLength);
  // Extraction reads the stored bytes back as this name: the path given, exactly.
  const std::string back = quern::OemNameToAnsi(*stored, true);
  Check(back == Normalized(path));
  Check(!back.starts_with('\\') && !quern::HasDrivePrefix(back) && !path.starts_with('/') &&
        !path.starts_with('\\'));
  std::string_view rest = back;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\\');
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    Check(!part.empty() && part != "." && part != "..");
    for (const char c : part) {
      const auto b = static_cast<unsigned char>(c);
      Check(b >= 0x20 && b != 0x7F && c != ':' && c != quern::platform::kNativeBackslash &&
            c != '/');
    }
  }
  return 0;
}
