// UTF-8, the launcher core's text, to and from the system's UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace tarsel::win32 {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace tarsel::win32
