// The configuration window's behaviour without its face: the rows of the selected device, and
// the two conversions between them and the image's configuration words.
#pragma once

#include <cstddef>

namespace korvia {

struct AppContext;

// New rows from the device description, each on its first choice, then decoded from the image.
// Every normal device load does this.
void BuildConfiguration(AppContext& ctx);

// Image to rows.
void DecodeConfiguration(AppContext& ctx);

// Rows to image; uncovered bits take their base value.
void EncodeConfiguration(AppContext& ctx);

// After the image or the device changed as a whole (a file opened, File New, a read, a device
// change): the rows follow the image only with "Update Configuration From File", and are then
// always encoded, so the image holds exactly the words the window shows.
void FollowImageConfiguration(AppContext& ctx);

// The user picks a choice of a row (both 0-based); encoded at once. False when out of range.
bool ChooseConfiguration(AppContext& ctx, std::size_t row, int choice);

// Start-up only, after the device is loaded: the configuration words the settings file staged
// (ctx.settingsFile.stagedConfig, used up here) go into the CONFIG region, a word the file did
// not give left empty, and the rows are decoded from them and encoded back.
void RestoreConfiguration(AppContext& ctx);

// The device box names a device: its description is loaded, then the configuration follows as
// after any device change. False when the description could not be loaded (reported).
bool LoadSelectedDevice(AppContext& ctx);

}  // namespace korvia
