// The File menu: New, Open, Save, Save As, Save For Rambler As, the recent files and dropped
// files, with the current file and the window titles that show it.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace korvia {

struct AppContext;

inline constexpr std::size_t kMaxFileNameLength = 250;
inline constexpr std::size_t kTitlePathLength = 25;

// "Korvia" alone without a file; otherwise the path, or "..." and its last 25 characters.
std::string MainWindowTitle(const std::string& programName, const std::string& path);

// The path with ".hex" added when its file name has no extension.
std::string WithHexExtension(const std::string& path);

// Empties the image; the memory window's caption names no file.
void ClearImage(AppContext& ctx);

// Reads a HEX file into the image and makes it the current file, at the top of the recent
// files. A file that cannot be read leaves the state of File > New.
bool OpenHexFile(AppContext& ctx, std::string path);

void FileNew(AppContext& ctx);
bool FileOpen(AppContext& ctx);
bool FileOpenRecent(AppContext& ctx, std::size_t entry);  // entry 0 is the most recent
// Only the first dropped file counts, and only when it ends in ".hex" (any case).
bool FileDropped(AppContext& ctx, std::span<const std::string> paths);
bool FileSave(AppContext& ctx);
bool FileSaveAs(AppContext& ctx, bool forRambler);

bool RecentSeparatorVisible(const AppContext& ctx);

}  // namespace korvia
