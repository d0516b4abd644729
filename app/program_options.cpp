#include "app/program_options.h"

#include <array>

namespace korvia {
namespace {

using P = OptionPlace;
using O = ProgramOptions;

constexpr std::array<OptionInfo, 40> kOptions{{
    {"UpdateConfiguration", "OptionsUpdateConfigurationItem", "&Update Configuration From File",
     P::TopLevel, true, true, true, &O::UpdateConfiguration},
    {"RereadFile", "OptionsRereadFileItem", "&Reread File Before Programming", P::TopLevel, true,
     false, false, &O::RereadFile},
    {"EraseBeforeProgramming", "OptionsEraseBeforeProgrammingItem", "&Erase Before Programming",
     P::TopLevel, true, true, true, &O::EraseBeforeProgramming},
    {"BlankCheck", "OptionsBlankCheckItem", "&Blank Check Before Programming", P::TopLevel, true,
     false, true, &O::BlankCheck},
    {"VerifyAfterProgramming", "OptionsVerifyAfterProgrammingItem", "&Verify After Programming",
     P::TopLevel, true, true, true, &O::VerifyAfterProgramming},
    {"GoAfterProgramming", "OptionsGoAfterProgrammingItem", "&Go (Run) After Programming",
     P::MoreOptions, false, true, true, &O::GoAfterProgramming},
    {"VerifyDeviceID", "OptionsVerifyTargetDeviceIDItem", "Verify Target &Device ID",
     P::MoreOptions, true, true, true, &O::VerifyDeviceID},
    {"LowVoltageErase", "OptionsLowVoltageEraseItem", "&Low Voltage Erase", P::MoreOptions, true,
     false, false, &O::LowVoltageErase},
    {"ProgramFast", "OptionsProgramFastItem", "Program &Fast", P::MoreOptions, true, false, false,
     &O::ProgramFast},
    {"ReopenLast", "OptionsReopenLastItem", "Re&open Last Used File at Startup", P::MoreOptions,
     true, false, false, &O::ReopenLast},
    {"SaveDeviceID", "OptionsSaveDeviceIDinFileItem", "&Save Device ID in File", P::MoreOptions,
     true, false, false, &O::SaveDeviceID},
    {"DisableCompletion", "OptionsDisableCompletionItem", "Disable Completion &Messages",
     P::MoreOptions, true, false, false, &O::DisableCompletion},
    {"MultipleInstances", "OptionsMultipleInstancesItem", "Allow Multiple Program &Instances",
     P::MoreOptions, true, false, false, &O::MultipleInstances},
    {"ProgramCode", "OptionsProgramCodeItem", "&Code", P::ProgramMenu, true, true, true,
     &O::ProgramCode},
    {"ProgramCalibration", "OptionsProgramCalibrationItem", "Ca&libration", P::ProgramMenu, true,
     false, false, &O::ProgramCalibration},
    {"ProgramData", "OptionsProgramDataItem", "&Data", P::ProgramMenu, true, true, true,
     &O::ProgramData},
    {"ProgramUserID", "OptionsProgramUserIDItem", "User &ID", P::ProgramMenu, true, true, true,
     &O::ProgramUserID},
    {"ProgramConfiguration", "OptionsProgramConfigurationItem", "Con&figuration", P::ProgramMenu,
     true, true, true, &O::ProgramConfiguration},
    {"ProgramSerialNumber", "OptionsProgramSerialNumberItem", "&Serial Number", P::ProgramMenu,
     true, false, false, &O::ProgramSerialNumber},
    {"VerifyCode", "OptionsVerifyCodeItem", "&Code", P::VerifyMenu, true, true, true,
     &O::VerifyCode},
    {"VerifyCalibration", "OptionsVerifyCalibrationItem", "Ca&libration", P::VerifyMenu, true, true,
     true, &O::VerifyCalibration},
    {"VerifyData", "OptionsVerifyDataItem", "&Data", P::VerifyMenu, true, true, true,
     &O::VerifyData},
    {"VerifyUserID", "OptionsVerifyUserIDItem", "User &ID", P::VerifyMenu, true, true, true,
     &O::VerifyUserID},
    {"VerifyConfiguration", "OptionsVerifyConfigurationItem", "Con&figuration", P::VerifyMenu, true,
     true, true, &O::VerifyConfiguration},
    {"ReadCode", "OptionsReadCodeItem", "&Code", P::ReadMenu, true, true, true, &O::ReadCode},
    {"ReadCalibration", "OptionsReadCalibrationItem", "Ca&libration", P::ReadMenu, true, true, true,
     &O::ReadCalibration},
    {"ReadData", "OptionsReadDataItem", "&Data", P::ReadMenu, true, true, true, &O::ReadData},
    {"ReadUserID", "OptionsReadUserIDItem", "User &ID", P::ReadMenu, true, true, true,
     &O::ReadUserID},
    {"ReadConfiguration", "OptionsReadConfigurationItem", "Con&figuration", P::ReadMenu, true, true,
     true, &O::ReadConfiguration},
    {"ReadDeviceID", "OptionsReadDeviceIDItem", "De&vice ID", P::ReadMenu, true, true, true,
     &O::ReadDeviceID},
    {"BlankCheckCode", "OptionsBlankCheckCodeItem", "&Code", P::BlankCheckMenu, true, true, true,
     &O::BlankCheckCode},
    {"BlankCheckCalibration", "OptionsBlankCheckCalibrationItem", "Ca&libration", P::BlankCheckMenu,
     true, false, false, &O::BlankCheckCalibration},
    {"BlankCheckData", "OptionsBlankCheckDataItem", "&Data", P::BlankCheckMenu, true, false, false,
     &O::BlankCheckData},
    {"BlankCheckUserID", "OptionsBlankCheckUserIDItem", "User &ID", P::BlankCheckMenu, true, false,
     false, &O::BlankCheckUserID},
    {"BlankCheckConfiguration", "OptionsBlankCheckConfigurationItem", "Con&figuration",
     P::BlankCheckMenu, true, false, false, &O::BlankCheckConfiguration},
    {"EraseCode", "OptionsEraseCodeItem", "&Code", P::EraseMenu, true, true, true, &O::EraseCode},
    {"EraseCalibration", "OptionsEraseCalibrationItem", "Ca&libration", P::EraseMenu, true, false,
     false, &O::EraseCalibration},
    {"EraseData", "OptionsEraseDataItem", "&Data", P::EraseMenu, true, true, true, &O::EraseData},
    {"EraseUserID", "OptionsEraseUserIDItem", "User &ID", P::EraseMenu, true, false, false,
     &O::EraseUserID},
    {"EraseConfiguration", "OptionsEraseConfigurationItem", "Con&figuration", P::EraseMenu, true,
     true, true, &O::EraseConfiguration},
}};

}  // namespace

std::span<const OptionInfo> AllOptions() {
  return kOptions;
}

ProgramOptions ResetOptionDefaults() {
  ProgramOptions options;
  for (const OptionInfo& info : kOptions) options.*info.field = info.resetDefault;
  return options;
}

}  // namespace korvia
