// The library's version resource, kept in an ELF section of its own so that
// a host can read it from the file without loading the library.
//
// Section ".conduit_version": "Key=Value\0" pairs, one after the other.
#include "orvend/Version.h"

namespace {

__attribute__((section(".conduit_version"), used)) const char kVersionResource[] =
    "FileVersion=" ORVEND_VERSION
    "\0"
    "ProductVersion=" ORVEND_VERSION
    "\0"
    "FileDescription=orvendsync DLL\0"
    "InternalName=orvendsync\0"
    "OriginalFilename=orvendsync.DLL\0"
    "ProductName=orvendsync Dynamic Link Library";

}  // namespace
