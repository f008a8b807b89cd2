#pragma once

#include <string>

// Shared libraries through the dynamic loader (dlopen, dlsym, dladdr, dlclose).
namespace hl::platform {

/// The loaded module that holds this library's code; it stays loaded for the process's life.
void* selfModule();
/// dlopen with immediate binding; null on failure (takeLoaderError says why).
void* openLibrary(const char* path);
void* findSymbol(void* handle, const char* symbol);
/// 0 on success.
int closeLibrary(void* handle);

enum class EntryKind { Missing, File, Dir };
EntryKind entryKind(const std::string& path);
/// The folder that holds a file path.
std::string parentFolder(const std::string& path);
/// The absolute path with links, "." and ".." resolved; the input when that fails.
std::string canonicalPath(const std::string& path);

}  // namespace hl::platform
