// QUERN_API marks what the shared library exports. The library is built with hidden symbols, so
// only the classes and functions a host calls are visible; in the static library and in a host's
// code the mark changes nothing.
#pragma once

#define QUERN_API __attribute__((visibility("default")))
