#include "engine/protocol/volts.h"

#include "app/app_context.h"
#include "app/messages.h"
#include "app/operation_bracket.h"
#include "app/port_value.h"
#include "engine/protocol/programmer_protocol.h"

namespace korvia {

std::optional<double> NominalVdd(int vddMax) {
  // 255 and above have no supply voltage; nothing is divided by zero.
  if (vddMax >= 255) return std::nullopt;
  return 307.0 / (255 - vddMax);
}

double NominalVpp(int vppVolt) {
  return vppVolt * 0.0625;
}

VoltageTexts NominalVoltageTexts(int vddMax, int vppVolt) {
  const auto vdd = NominalVdd(vddMax);
  return {vdd ? Format("Vdd = %.3f", *vdd) : std::string("Vdd = N/A"),
          Format("Vpp = %.3f", NominalVpp(vppVolt))};
}

MeasuredVoltages MeasureVoltageBlock(int programmerType, int block) {
  const int byte0 = block & 0xFF;
  const int byte1 = (block >> 8) & 0xFF;
  const int byte2 = (block >> 16) & 0xFF;
  MeasuredVoltages volts;
  if (programmerType == kR7Programmer) volts.vdd = {byte1 * 5.0 / 256, byte2 * 5.0 / 256};
  if (programmerType == kUsbProgrammer || programmerType == kR7Programmer) {
    volts.vpp = byte0 * 0.0625;
  }
  return volts;
}

VoltageTexts MeasuredVoltageTexts(int programmerType, int block) {
  const MeasuredVoltages volts = MeasureVoltageBlock(programmerType, block);
  VoltageTexts texts{"NA", "NA"};
  if (volts.vdd.size() == 2) texts.vdd = Format("%.3f  %.3f", volts.vdd[0], volts.vdd[1]);
  if (volts.vpp) texts.vpp = Format("%.3f", *volts.vpp);
  return texts;
}

int MeasureVoltages(AppContext& ctx, ProgrammerProtocol& protocol) {
  if (!BeginOperation(ctx)) return -1;
  const int value = IsUsbPort(ctx.programmer.PortValue) ? protocol.ReadVoltages() : 0;
  EndOperation(ctx);
  InfoBeep(ctx);
  return value;
}

}  // namespace korvia
