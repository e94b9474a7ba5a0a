/*
 * Opens libzip through the dynamic loader and gathers its functions in a table of pointers through
 * which callers reach it. LoadZipLibrary looks up each name with Find in a local table and hands
 * that over only when it is complete; Zip runs this once per process and keeps the outcome,
 * success or failure.
 */
#include "platform/dos/zip_library.h"

#include <dlfcn.h>

namespace pc {

namespace {

// Looks up `name` in `handle` into `slot`; false when it is not there.
template <typename Function>
bool Find(void* handle, const char* name, Function& slot, std::string& missing) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  // Only the first missing name is kept, so the error names one function however many lookups
  // fail.
  if (slot == nullptr && missing.empty()) missing = name;
  return slot != nullptr;
}

}  // namespace

bool LoadZipLibrary(const char* file, ZipLibrary& library, std::string& error) {
  library = ZipLibrary{};
  // RTLD_NOW makes unresolved functions fail here rather than in a later call; RTLD_LOCAL keeps
  // the library's symbols from serving libraries loaded afterwards.
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is called once and its result kept.
    const char* why = dlerror();
    error = std::string("ZIP archives are read with libzip (") + file + "), which cannot be loaded: " +
            (why ? why : "not found");
    return false;
  }
  ZipLibrary found;
  std::string missing;
  Find(handle, "zip_open", found.openArchive, missing);
  Find(handle, "zip_discard", found.discard, missing);
  Find(handle, "zip_strerror", found.archiveStrerror, missing);
  Find(handle, "zip_error_init_with_code", found.errorInitWithCode, missing);
  Find(handle, "zip_error_strerror", found.errorStrerror, missing);
  Find(handle, "zip_error_fini", found.errorFini, missing);
  Find(handle, "zip_get_num_entries", found.getNumEntries, missing);
  Find(handle, "zip_get_name", found.getName, missing);
  Find(handle, "zip_file_get_external_attributes", found.fileGetExternalAttributes, missing);
  Find(handle, "zip_stat_init", found.statInit, missing);
  Find(handle, "zip_stat_index", found.statIndex, missing);
  Find(handle, "zip_fopen_index", found.fileOpenIndex, missing);
  Find(handle, "zip_fread", found.fileRead, missing);
  Find(handle, "zip_file_strerror", found.fileStrerror, missing);
  Find(handle, "zip_fclose", found.fileClose, missing);
  if (!missing.empty()) {
    error = std::string("ZIP archives are read with libzip (") + file + "), which lacks " + missing;
    // The pointers already found die with the handle; they are still in the local table, so the
    // caller's stays empty.
    dlclose(handle);
    return false;
  }
  // The library stays loaded for the rest of the process: the functions
  // above point into it.
  library = found;
  return true;
}

const ZipLibrary* Zip(std::string& error) {
  static ZipLibrary library;
  static std::string loadError;
  // `library` and `loadError` must be declared before this line, since its initializer fills them.
  // It runs once even when threads arrive together.
  static const bool loaded = LoadZipLibrary(kZipLibraryFile, library, loadError);
  if (!loaded) {
    error = loadError;
    return nullptr;
  }
  return &library;
}

}  // namespace pc
