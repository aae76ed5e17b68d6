// orvendreg's logic: registering the conduit library with the Conduit Manager
// from the path in "InstallWin.ini", or removing every entry of the creator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace installer {

// The six Conduit Manager operations the installer uses, and the only way it
// reaches the Conduit Manager. The program wires the real ones; tests a fake.
// Each takes the creator ID first and returns a signed 32-bit result.
struct ConduitManagerOps {
  int32_t (*createConduitEntry)(const char* creator, int32_t conduitType);  // ordinal 67
  int32_t (*setConduitLibrary)(const char* creator, const char* path);      // ordinal 46
  int32_t (*setConduitName)(const char* creator, const char* name);         // ordinal 48
  int32_t (*setConduitFolder)(const char* creator, const char* folder);     // ordinal 63
  int32_t (*setConduitPriority)(const char* creator, int32_t priority);     // ordinal 40
  int32_t (*removeConduits)(const char* creator);                           // ordinal 65
  // What the last failing call failed on and where (the registry file), for
  // the user; may be null, and may answer an empty text.
  std::string (*lastError)() = nullptr;
  // Where the registry these calls change lives, for the user ("the HotSync
  // home /h (/h/conduits.json)"); may be null.
  std::string (*registryLocation)() = nullptr;
};

inline constexpr const char* kCreatorId = "Orvd";
inline constexpr const char* kConduitWord = "Orvend";  // the name and the folder name
inline constexpr int32_t kConduitType = 1;
inline constexpr int32_t kConduitPriority = 2;
inline constexpr const char* kSettingsFileName = "InstallWin.ini";
// The result of a registration whose settings file gave no path.
inline constexpr int32_t kSettingsUnusable = 1;
// The path buffer holds 199 characters and a NUL.
inline constexpr size_t kMaxPathChars = 199;

// Reads the conduit library's path from the settings file, read as text
// (CR LF is one line feed): characters 1 to 5 are skipped, line breaks among
// them counting one each; the path is the rest of that line, at most 199
// characters, without its line feed (nor a carriage return before it), and up
// to any NUL. Returns false with *error when the file is not a regular file
// (a FIFO, a device, a folder), cannot be opened or read, ends before any character of the path, or
// gives an empty path (a line end or a NUL right at the sixth character). *warning is set (else
// cleared) when the file begins with a UTF-8 byte order mark or the path line was longer than 199
// characters; two warnings are two lines.
bool readLibraryPath(const char* settingsPath, std::string* path, std::string* warning,
                     std::string* error);

// Registers the conduit: reads the path, prints "Registration failed <path>\n"
// to out, then calls create, library, name, folder and priority, each only
// when every earlier one returned 0. Returns 0, the first non-zero call
// result, or kSettingsUnusable (no call made, nothing printed to out). What
// went wrong, and what will keep the HotSync Manager from using the path (a
// relative path, a library that is missing or no conduit), is also told on
// err, when err is not null; there a path with characters that cannot be seen
// is quoted, with escapes.
int32_t registerConduit(const ConduitManagerOps& cm, const char* settingsPath, std::FILE* out,
                        std::FILE* err);

// Removes every entry of the creator: the count, or a negative code.
int32_t unregisterConduit(const ConduitManagerOps& cm);

// The program: with no arguments registers, with any unregisters; prints the
// result's message to out, and to err what was registered or how many
// registrations were removed, and where. arguments counts the command line's
// arguments that choose the action (CommandLine::arguments). Returns the exit
// status: 0 on success, 1 when the registration or unregistration failed.
int runInstaller(int arguments, const ConduitManagerOps& cm, const char* settingsPath,
                 std::FILE* out, std::FILE* err);

// Closes out, the program's standard output, as its last step. Returns
// status when every write to out and its close succeeded; otherwise says on
// err that the output is incomplete and why, and returns failureStatus when
// status is 0 (a failure already told stays the one told). A descriptor that
// was never open and never written to is no failure.
// REQUIRES: nothing is written to out afterwards.
int closeOutput(std::FILE* out, int status, int failureStatus, std::FILE* err);

// The arguments that only ask for information and never touch the registry.
enum class InformationRequest { None, Help, Version };

// What the command line asks for. "-h" or "--help" anywhere asks for the
// help, else "--version" anywhere for the version. "--home DIR" (or
// "--home=DIR") chooses the HotSync home as hotsync's option does, in place of
// HOTSYNC_HOME; it is no argument of the action, so "orvendreg --home DIR"
// registers into DIR. Every other argument asks for unregistration.
struct CommandLine {
  InformationRequest information = InformationRequest::None;
  std::string home;   // empty: HOTSYNC_HOME, else the default home
  int arguments = 0;  // the other arguments: none registers, any unregisters
  std::string error;  // bad usage (a --home without a folder): nothing is to be done
};
CommandLine parseCommandLine(int argc, const char* const* argv);

// The text for --help (a usage line, what the program does, its options, the
// environment and the exit statuses) and for --version ("orvendreg VERSION").
std::string helpText();
std::string versionText();

}  // namespace installer
