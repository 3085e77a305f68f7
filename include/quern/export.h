// QUERN_API marks what the shared library exports. The library is built with hidden symbols, so
// only the classes and functions a host calls are visible; in the static library and in a host's
// code the mark changes nothing. A Windows DLL exports exactly what carries the mark.
#pragma once

#if defined(_WIN32) && defined(QUERN_BUILDING_DLL)
#define QUERN_API __declspec(dllexport)
#elif defined(_WIN32)
#define QUERN_API
#else
#define QUERN_API __attribute__((visibility("default")))
#endif
