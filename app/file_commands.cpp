#include "app/file_commands.h"

#include <algorithm>
#include <cctype>

#include "app/app_context.h"
#include "app/configuration.h"
#include "app/counters.h"
#include "app/messages.h"
#include "device/hex_file.h"

namespace korvia {
namespace {

// After the image changed as a whole: the configuration window follows the file only when
// asked to, and its selections always go back into the image.
void ImageReplaced(AppContext& ctx) {
  FollowImageConfiguration(ctx);
  ctx.host.ImageChanged();
}

void ShowFileInTitles(AppContext& ctx, const std::string& path) {
  ctx.host.MainTitleChanged(MainWindowTitle(ctx.ProgramName, path));
  ctx.host.MemoryCaptionChanged(ctx.ProgramName + " - " + path);
}

// The opened file goes to the top; the entries above its old place move down one.
void PutFirstInRecentFiles(AppContext& ctx, const std::string& path) {
  auto& recent = ctx.files.recentFiles;
  if (recent[0] == path) return;
  std::size_t last = recent.size() - 1;  // not listed, or the last entry: the last one goes
  for (std::size_t i = 1; i + 1 < recent.size(); ++i) {
    if (recent[i] == path) {
      last = i;
      break;
    }
  }
  for (std::size_t i = last; i > 0; --i) {
    if (!recent[i - 1].empty()) recent[i] = recent[i - 1];
  }
  recent[0] = path;
  ctx.host.RecentFilesChanged();
}

bool FileNameTooLong(AppContext& ctx, const std::string& path) {
  if (path.size() <= kMaxFileNameLength) return false;
  ShowError(ctx, "File name too long.");
  return true;
}

}  // namespace

std::string MainWindowTitle(const std::string& programName, const std::string& path) {
  if (path.empty()) return programName;
  if (path.size() <= kTitlePathLength) return Format("%s - %s", programName.c_str(), path.c_str());
  return Format("%s - ...%s", programName.c_str(),
                path.substr(path.size() - kTitlePathLength).c_str());
}

std::string WithHexExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return path.find('.', nameStart) == std::string::npos ? path + ".hex" : path;
}

void ClearImage(AppContext& ctx) {
  ctx.selected.image.Clear();
  ctx.selected.imageFilled = false;
  ctx.host.MemoryCaptionChanged(ctx.ProgramName + " - Memory");
}

bool OpenHexFile(AppContext& ctx, std::string path) {
  if (FileNameTooLong(ctx, path)) return false;
  path = WithHexExtension(path);
  if (!ReadHexFile(ctx, path)) {
    FileNew(ctx);
    return false;
  }
  // A text file or random bytes read without a single data record.
  const auto slots = ctx.selected.image.Slots();
  ctx.selected.imageFilled =
      std::any_of(slots.begin(), slots.end(), [](int32_t word) { return word != NoData; });
  ctx.files.currentFile = path;
  ctx.files.openDialogFile = path;
  ShowFileInTitles(ctx, path);
  PutFirstInRecentFiles(ctx, path);
  ImageReplaced(ctx);
  return true;
}

void FileNew(AppContext& ctx) {
  ctx.host.MainTitleChanged(ctx.ProgramName);
  ctx.files.currentFile.clear();
  ClearImage(ctx);
  ImageReplaced(ctx);
  ZeroButtonClick(ctx);
}

bool FileOpen(AppContext& ctx) {
  const auto name = ctx.host.AskOpenFileName(ctx.files.openDialogFile);
  if (!name || !OpenHexFile(ctx, *name)) return false;
  ZeroButtonClick(ctx);
  return true;
}

bool FileOpenRecent(AppContext& ctx, std::size_t entry) {
  if (entry >= ctx.files.recentFiles.size() || ctx.files.recentFiles[entry].empty()) return false;
  const std::string path = ctx.files.recentFiles[entry];  // the list changes while it opens
  if (!OpenHexFile(ctx, path)) return false;
  ZeroButtonClick(ctx);
  return true;
}

bool FileDropped(AppContext& ctx, std::span<const std::string> paths) {
  if (paths.empty()) return false;
  const std::string& path = paths.front();
  if (path.size() < 4) return false;
  std::string ending = path.substr(path.size() - 4);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (ending != ".HEX" || !OpenHexFile(ctx, path)) return false;
  ZeroButtonClick(ctx);
  return true;
}

bool FileSave(AppContext& ctx) {
  if (ctx.files.currentFile.empty()) return FileSaveAs(ctx, false);
  return WriteHexFile(ctx, ctx.files.currentFile, false, false);
}

bool FileSaveAs(AppContext& ctx, bool forRambler) {
  const auto name = ctx.host.AskSaveFileName(forRambler ? "Save For Rambler As" : "Save As",
                                             ctx.files.currentFile);
  // The current file stays as it was on every way out but success.
  if (!name || FileNameTooLong(ctx, *name)) return false;
  const std::string path = WithHexExtension(*name);
  if (!WriteHexFile(ctx, path, true, forRambler)) return false;
  ctx.files.currentFile = path;
  ctx.files.openDialogFile = path;
  ShowFileInTitles(ctx, path);
  return true;
}

bool RecentSeparatorVisible(const AppContext& ctx) {
  return std::any_of(ctx.files.recentFiles.begin(), ctx.files.recentFiles.end(),
                     [](const std::string& entry) { return !entry.empty(); });
}

}  // namespace korvia
