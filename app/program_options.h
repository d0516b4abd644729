// The option switches of the Options menu and the per-region operation selections.
#pragma once

#include <span>
#include <string_view>

namespace korvia {

struct ProgramOptions {
  bool UpdateConfiguration = true;
  bool RereadFile = false;
  bool EraseBeforeProgramming = true;
  bool BlankCheck = false;
  bool VerifyAfterProgramming = true;
  bool GoAfterProgramming = true;
  bool VerifyDeviceID = true;
  bool LowVoltageErase = false;
  bool ProgramFast = false;
  bool ReopenLast = false;
  bool SaveDeviceID = false;
  bool DisableCompletion = false;
  bool MultipleInstances = false;
  bool ProgramCode = true;
  bool ProgramCalibration = false;
  bool ProgramData = true;
  bool ProgramUserID = true;
  bool ProgramConfiguration = true;
  bool ProgramSerialNumber = false;
  bool VerifyCode = true;
  bool VerifyCalibration = true;
  bool VerifyData = true;
  bool VerifyUserID = true;
  bool VerifyConfiguration = true;
  bool ReadCode = true;
  bool ReadCalibration = true;
  bool ReadData = true;
  bool ReadUserID = true;
  bool ReadConfiguration = true;
  bool ReadDeviceID = true;
  bool BlankCheckCode = true;
  bool BlankCheckCalibration = false;
  bool BlankCheckData = false;
  bool BlankCheckUserID = false;
  bool BlankCheckConfiguration = false;
  bool EraseCode = true;
  bool EraseCalibration = false;
  bool EraseData = true;
  bool EraseUserID = false;
  bool EraseConfiguration = true;

  bool operator==(const ProgramOptions&) const = default;
};

// Where an option's menu item sits in the Options menu.
enum class OptionPlace {
  TopLevel,
  MoreOptions,
  ProgramMenu,
  VerifyMenu,
  ReadMenu,
  BlankCheckMenu,
  EraseMenu
};

// One option as the menu, the settings file and "Set Options to Defaults..." see it.
struct OptionInfo {
  std::string_view key;       // settings key and field name
  std::string_view itemName;  // menu item name
  std::string_view caption;   // menu caption with its access key
  OptionPlace place;
  bool visible;  // GoAfterProgramming has a hidden item
  bool startupDefault;
  bool resetDefault;  // value after "Set Options to Defaults..."
  bool ProgramOptions::*field;
};

// All forty options, in settings-file order.
std::span<const OptionInfo> AllOptions();

// What "Set Options to Defaults..." puts in place (BlankCheck on, unlike a first start).
ProgramOptions ResetOptionDefaults();

}  // namespace korvia
