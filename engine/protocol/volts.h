// Supply and programming voltages: what the device description asks for, and what a USB
// programmer measures.
#pragma once

#include <string>

namespace korvia {

struct AppContext;
class ProgrammerProtocol;

struct VoltageTexts {
  std::string vdd;
  std::string vpp;
};

// "Vdd = 5.033" from 307 / (255 - VddMax) and "Vpp = 13.000" from VppVolt / 16.
VoltageTexts NominalVoltageTexts(int vddMax, int vppVolt);

// The Read Actual fields for a voltage block (byte 0 in bits 0-7, byte 1 in 8-15, byte 2 in
// 16-23): both Vdd readings only from the R7 programmer, Vpp from both USB programmers, "NA"
// otherwise.
VoltageTexts MeasuredVoltageTexts(int programmerType, int block);

// Runs the command bracket around a voltage read: the voltage block for a USB programmer, 0 for
// any other port, -1 when the bracket or the read fails.
int MeasureVoltages(AppContext& ctx, ProgrammerProtocol& protocol);

}  // namespace korvia
