// The commands of the Program menu and the toolbar. Each runs inside the operation bracket and
// calls the engine; the engines report their own failures, these commands add none.
#pragma once

#include <cstdint>

namespace korvia {

struct AppContext;

// Program with erase, blank check, serial number and the two-pass program-and-verify that writes
// the configuration last; in continuous mode it offers the next part. True when the last part
// programmed (and verified) completely.
bool ProgramCommand(AppContext& ctx);
bool VerifyCommand(AppContext& ctx);
bool ReadCommand(AppContext& ctx);
bool BlankCheckCommand(AppContext& ctx);
bool EraseCommand(AppContext& ctx);
bool GoCommand(AppContext& ctx);
bool ResetTargetCommand(AppContext& ctx);
bool FiveVoltsCommand(AppContext& ctx);
bool GetTargetInfoCommand(AppContext& ctx);
// Asks first (detection may erase or lock out the part), then finds the device on the
// programmer and selects it. True when a device was found.
bool DetermineTargetDeviceCommand(AppContext& ctx, int32_t* foundId = nullptr);

// The question Program asks before writing an image that nothing filled.
inline constexpr const char* kEmptyImageQuestion =
    "The memory image holds no data from a file.\nProgram anyway?";

// "Program/Verify complete." and its kin, or only the information sound when completion
// messages are turned off.
void Complete(AppContext& ctx, const char* text);

}  // namespace korvia
