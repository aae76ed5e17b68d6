// The library's version resource, kept in an ELF section of its own so that
// a host can read it from the file without loading the library.
//
// Section ".conduit_version": "Key=Value\0" pairs, one after the other.
namespace {

__attribute__((section(".conduit_version"), used)) const char kVersionResource[] =
    "FileVersion=1.0.0.1\0"
    "ProductVersion=1.0.0.1\0"
    "FileDescription=orvendsync DLL\0"
    "InternalName=orvendsync\0"
    "OriginalFilename=orvendsync.DLL\0"
    "ProductName=orvendsync Dynamic Link Library";

}  // namespace
