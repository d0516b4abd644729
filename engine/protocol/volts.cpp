#include "engine/protocol/volts.h"

#include "app/app_context.h"
#include "app/messages.h"
#include "app/operation_bracket.h"
#include "app/port_value.h"
#include "engine/protocol/programmer_protocol.h"

namespace korvia {

VoltageTexts NominalVoltageTexts(int vddMax, int vppVolt) {
  // 255 and above have no supply voltage; the label says so instead of dividing by zero.
  const std::string vdd =
      vddMax < 255 ? Format("Vdd = %.3f", 307.0 / (255 - vddMax)) : std::string("Vdd = N/A");
  return {vdd, Format("Vpp = %.3f", vppVolt * 0.0625)};
}

VoltageTexts MeasuredVoltageTexts(int programmerType, int block) {
  const int byte0 = block & 0xFF;
  const int byte1 = (block >> 8) & 0xFF;
  const int byte2 = (block >> 16) & 0xFF;
  VoltageTexts texts{"NA", "NA"};
  if (programmerType == kR7Programmer) {
    texts.vdd = Format("%.3f  %.3f", byte1 * 5.0 / 256, byte2 * 5.0 / 256);
  }
  if (programmerType == kUsbProgrammer || programmerType == kR7Programmer) {
    texts.vpp = Format("%.3f", byte0 * 0.0625);
  }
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
