// The walk over a device's regions that Program, Verify, Read and Blank Check share on every
// programmer: the regions the options select for the operation, in the description's order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace korvia {

struct AppContext;

enum class Walk { Program, Verify, Read, BlankCheck };

// "<program> - <action> <current region>", the progress caption of an operation.
std::string RegionCaption(const AppContext& ctx, const char* action);

// Makes each region `walk` selects current in turn (Program passes over regions without a write
// block), captions the progress window with the walk's action, then runs `begin` and `run` on
// it. False at the first of them that fails: it has reported and closed its window itself.
bool WalkSelectedRegions(AppContext& ctx, Walk walk, const std::function<bool()>& begin,
                         const std::function<bool()>& run);

// One step of an operation's progress: the window moves to `index` of `size` words (plus
// `offset` percent, held to 0-100), the user's events run, and the result is false when Cancel
// was pressed meanwhile (the engine then cancels in its own way).
bool ProgressStep(AppContext& ctx, int64_t index, int32_t size, int offset);

}  // namespace korvia
