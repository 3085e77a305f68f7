// Quern, the archive engine: everything a host includes.
//
// Hosts that only read archives use the reading API of quern/reader.h (quern::Archive: open,
// list, scan, extract, test, stream; see that header and docs/library.md); quern/writer.h writes
// BH archives of files on disk; quern/identify.h tells what a file holds; quern/host.h gives the
// paths, temporary directory and program start a host of the components needs. Names from
// archives are printed through EscapeForDisplay (quern/display.h).
//
// The unpacker components of quern/components.h read BH (TUnBh) and LHA (TUnLha) archives with
// the full set of properties and events: set the archive file, the extract directory and the
// file masks, assign the events the host wants, and call Extract. Failures reach the host through
// OnError with the codes in quern/errors.h.
//
// Compile with C++20; link with the quern library (CMake: quern::quern, pkg-config: quern).
#pragma once

#include <quern/arc_types.h>
#include <quern/component_base.h>
#include <quern/components.h>
#include <quern/display.h>
#include <quern/errors.h>
#include <quern/host.h>
#include <quern/identify.h>
#include <quern/reader.h>
#include <quern/version.h>
#include <quern/writer.h>
