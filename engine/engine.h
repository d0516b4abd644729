// The operation set behind the Program menu. One entry point serves every port kind: the
// parallel engine for LPT ports, the programmer protocol for serial and USB programmers.
#pragma once

namespace korvia {

class Engine {
 public:
  virtual ~Engine() = default;

  virtual bool BeginCommand() = 0;
  virtual bool EndCommand() = 0;
  virtual bool ProgramDevice() = 0;
  virtual bool VerifyDevice() = 0;
  virtual bool ReadDevice() = 0;
  virtual bool BlankCheckDevice(bool showMessages) = 0;
  virtual bool EraseDevice(bool showMessages) = 0;
  virtual bool RunTarget() = 0;
  virtual bool ShowTargetInfo() = 0;
  // 0 without a device-ID region, negative when the read fails.
  virtual int ReadTargetDeviceID() = 0;
};

}  // namespace korvia
