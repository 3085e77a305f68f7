// What a host of the components needs from the system beside the archives: paths in the
// engine's form, the user's private temporary directory, and starting a program as the
// desktop's "open" does. Engine paths use "\" as separator on every system; the components take
// and report paths in that form.
#pragma once

#include <quern/export.h>

#include <string>
#include <string_view>

namespace quern::host {

// An engine path as the system writes it, and a system path in the engine's form.
QUERN_API std::string native_path(std::string_view enginePath);
QUERN_API std::string engine_path(std::string_view nativePath);

// The user's private temporary directory below `base` (engine form), ending in "\": created
// for the user alone and used only while it is a real directory that nobody else may enter;
// otherwise a fresh private directory. Empty when none can be made.
QUERN_API std::string private_temp_directory(std::string_view base);

// Starts the file (engine path) detached, without waiting, in the caller's current directory,
// as the desktop opens a file: a program is started, any other file goes to its handler. A
// missing file starts nothing. False when nothing could be started.
QUERN_API bool open_as_desktop(std::string_view file);

}  // namespace quern::host
