// libzip, opened when the first ZIP archive is read, not when a program
// starts.
//
// Linked the ordinary way, libzip and the libraries under it (libcrypto is
// the large one) are mapped and relocated at every start of every program:
// about 1.3 ms, a third of what a whole headless run costs. Only runs that
// mount a ZIP archive as their drive need it, so the executables do not
// link it; the zip drive calls its functions through this table. The
// headers still come from libzip's development package, so the types and
// the signatures are the library's own.
#pragma once

#include <zip.h>

#include <string>

namespace pc {

// The library's file as the dynamic loader finds it (its soname).
constexpr const char* kZipLibraryFile = "libzip.so.4";

// The libzip functions that the zip drive uses.
struct ZipLibrary {
  decltype(&::zip_open) openArchive = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_strerror) archiveStrerror = nullptr;
  decltype(&::zip_error_init_with_code) errorInitWithCode = nullptr;
  decltype(&::zip_error_strerror) errorStrerror = nullptr;
  decltype(&::zip_error_fini) errorFini = nullptr;
  decltype(&::zip_get_num_entries) getNumEntries = nullptr;
  decltype(&::zip_get_name) getName = nullptr;
  decltype(&::zip_file_get_external_attributes) fileGetExternalAttributes = nullptr;
  decltype(&::zip_stat_init) statInit = nullptr;
  decltype(&::zip_stat_index) statIndex = nullptr;
  decltype(&::zip_fopen_index) fileOpenIndex = nullptr;
  decltype(&::zip_fread) fileRead = nullptr;
  decltype(&::zip_file_strerror) fileStrerror = nullptr;
  decltype(&::zip_fclose) fileClose = nullptr;
};

// Opens the library `file` and fills `library` with its functions. False,
// with `error` (one line, saying what is missing), when the library cannot
// be loaded or lacks one of the functions; `library` is then left empty.
bool LoadZipLibrary(const char* file, ZipLibrary& library, std::string& error);

// The process's libzip, loaded from kZipLibraryFile on the first call and
// kept. Null, with `error`, when it cannot be loaded (each call says so).
const ZipLibrary* Zip(std::string& error);

}  // namespace pc
