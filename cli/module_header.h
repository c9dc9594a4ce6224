#pragma once

// What the table of every module of p03's own begins with (module_loader.h); free of Qt, so that a
// module that wraps a C library needs nothing else.
namespace p03::cli {

struct ModuleHeader {
    // P03_VERSION of the build the module comes from: only a module of p03's own version is used,
    // so that a folder with an old module beside a new p03 says so instead of misbehaving.
    const char* version;
};

}  // namespace p03::cli

// The entry point of a module, its one exported symbol.
#ifdef _WIN32
#define P03_MODULE_ENTRY extern "C" __declspec(dllexport)
#else
#define P03_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#endif
