// The names a Windows file system can hold. Windows reads some names as something else than a
// file in the directory: a device ("NUL.txt" is the null device, whatever the extension), an
// alternate data stream ("a:b.txt" is stream "b.txt" of file "a"), a name with its trailing
// dots and spaces cut off ("x. " is "x"), and it refuses the characters <>:"|?* and controls.
// An archive made elsewhere may hold any of them; these rules turn each into a name that is
// what it says, so that the entry lands where its name shows, under a name the user can see.
//
// The rules run on Windows always, and on Linux when the destination is a FAT, exFAT or NTFS
// volume, a case-insensitive directory, or when the host asks (a USB stick meets them too).
#pragma once

#include <string>
#include <string_view>

namespace quern {

// One component of a path as Windows can hold it: every forbidden character or control byte
// becomes "_", each trailing dot or space becomes "_", and a device name (CON, PRN, AUX, NUL,
// COM0-9, LPT0-9, CONIN$, CONOUT$, in any case, with or without an extension) gets a leading
// "_". "." and ".." are left to the path walk, which drops and refuses them. Bytes of UTF-8
// (and any other byte from 0x80 up) pass unchanged.
std::string WindowsSafeComponent(std::string_view component);

// A relative output path ("\" separators) with WindowsSafeComponent applied to each component.
std::string WindowsSafePath(std::string_view relative);

// The key under which Windows finds a name: letters folded to one case. ASCII letters only;
// names that differ in the case of other letters stay apart, as they do on many volumes.
std::string CaseFoldedName(std::string_view name);

}  // namespace quern
