// The publisher's tarsel.ini as a hostile medium could carry it: whatever the text, the menu has
// one to six materials whose archive and program are plain names on the medium, and a language
// the launcher knows.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/core/settings.h"

namespace {

bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos && name != "." &&
         name != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tarsel::TPublisherSettings settings = tarsel::ParsePublisherSettings(text, "medium");
  if (settings.Materials.empty() || settings.Materials.size() > tarsel::kMaxMaterials) std::abort();
  for (const tarsel::TMaterial& material : settings.Materials)
    if (!IsPlainName(material.Archive) || !IsPlainName(material.Program)) std::abort();
  if (!settings.Language.empty() && settings.Language != "en" && settings.Language != "id")
    std::abort();
  return 0;
}
