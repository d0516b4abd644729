// Supply and programming voltages: what the device description asks for, and what a USB
// programmer measures.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvia {

struct AppContext;
class ProgrammerProtocol;

struct VoltageTexts {
  std::string vdd;
  std::string vpp;
};

// The device's supply voltage, 307 / (255 - VddMax); none for 255 and above.
std::optional<double> NominalVdd(int vddMax);
// The device's programming voltage, VppVolt / 16.
double NominalVpp(int vppVolt);

// "Vdd = 5.033" and "Vpp = 13.000" from the two above.
VoltageTexts NominalVoltageTexts(int vddMax, int vppVolt);

// What a voltage block measures, in volts: both Vdd readings only from the R7 programmer, Vpp
// from both USB programmers; empty where the programmer measures nothing.
struct MeasuredVoltages {
  std::vector<double> vdd;
  std::optional<double> vpp;
};
MeasuredVoltages MeasureVoltageBlock(int programmerType, int block);

// The Read Actual fields for a voltage block (byte 0 in bits 0-7, byte 1 in 8-15, byte 2 in
// 16-23): both Vdd readings only from the R7 programmer, Vpp from both USB programmers, "NA"
// otherwise.
VoltageTexts MeasuredVoltageTexts(int programmerType, int block);

// Runs the command bracket around a voltage read: the voltage block for a USB programmer, 0 for
// any other port, -1 when the bracket or the read fails.
int MeasureVoltages(AppContext& ctx, ProgrammerProtocol& protocol);

}  // namespace korvia
