// The settings file Korvia.ini: window places, the serial-number fields, the options, the port,
// the device with its configuration words and the recent files. Plain text with CR LF line ends,
// so a file written by one copy reads in any other.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/program_options.h"
#include "app/serial_number.h"

namespace korvia {

inline constexpr const char* kSettingsFileName = "Korvia.ini";
// The file's longest line; longer lines keep their first characters.
inline constexpr std::size_t kMaxSettingsLineLength = 253;
// Only the first eight configuration words are read back.
inline constexpr int kSavedConfigWords = 8;

// Everything the file holds.
struct Settings {
  WindowLayout windows;
  SerialNumberFields serialNumber;
  ProgramOptions options;
  int PortValue = 0;  // QuarnPort=, not checked against the port encoding
  bool AutoPort = true;
  bool InvertPortValue = false;
  std::string Device = kDefaultDevice;
  // Read: Config0= ... Config7= as the file gives them. Written: every word of the device's
  // configuration region.
  std::vector<std::optional<int32_t>> configWords;
  std::array<std::string, 4> recentFiles;
};

enum class SettingsRead {
  Read,
  NotOpened,  // missing or unreadable
  Damaged,    // binary, cut short or oversized: nothing of it is used
};

// Reads the file at `path` over `settings`: keys the file does not give keep their values. A file
// that is not Read leaves `settings` exactly as it was.
SettingsRead LoadSettings(const std::string& path, Settings& settings);

// The file at `path` as it is now, over `settings`, and the serial-number counter it holds (NoFile
// when there is no file). False when a file is there but cannot be read whole (damaged,
// unreadable, not a regular file): nothing may then be written over it, as it may hold the only
// record of the serial numbers handed out.
bool ReadFileCounter(const std::string& path, Settings& settings, CounterSeen& counter);

// With the settings lock held: reads the file as it is now into `file` and, when another program
// moved its serial-number counter on since this one last read or wrote it, takes the file's
// number into the fields. False when the file cannot be read whole.
bool FollowFileCounter(AppContext& ctx, Settings& file);

// The file's text for `settings`.
std::string FormatSettings(const Settings& settings, const std::string& version);

// Writes the file atomically: the old file stays whole until the new one is complete. False
// when it could not be written. Creates the directory when needed.
bool SaveSettings(const std::string& path, const Settings& settings, const std::string& version);

// Where the settings live: Korvia.ini in the program directory when that directory can be
// written (a build tree, an unpacked copy), else $XDG_CONFIG_HOME/korvia/Korvia.ini (by default
// ~/.config/korvia/) for an installed copy.
std::string SettingsFilePath(const std::string& programDirectory);

// The state of the program as the file keeps it, and back. Applying stages the saved
// configuration words for RestoreConfiguration.
Settings SettingsOf(const AppContext& ctx);
void ApplySettings(AppContext& ctx, const Settings& settings);

// What start-up says when the file cannot be used.
inline constexpr const char* kSettingsUnusable = "Unable to open Korvia.ini.\nUsing defaults.";

// Start-up: reads the file at ctx.settingsFile.path into the program. A missing, unreadable or
// damaged file changes nothing; with `showMessage` it gives kSettingsUnusable. (Start-up shows
// that message once the command line is known, so that -n -q2 keeps it off the screen.)
bool ReadSettings(AppContext& ctx, bool showMessage = true);

// Writes the program's settings (taking the windows' current places first) under the settings
// lock. A serial-number counter another program moved on meanwhile is kept, and a file that is
// there but cannot be read is left as it is. Not writing is reported once per run.
bool WriteSettings(AppContext& ctx);

}  // namespace korvia
