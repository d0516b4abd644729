// Recording stand-ins for the link layer and the engine, for tests of the logic around them.
#pragma once

#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/link_layer.h"
#include "engine/engine.h"

namespace korvia::testing {

class FakeLinks : public LinkLayer {
 public:
  explicit FakeLinks(AppContext& ctx) : ctx_(ctx) {}
  bool OpenLink() override {
    calls.push_back("open " + std::to_string(ctx_.PortValue));
    return openWorks;
  }
  bool CloseLink() override {
    calls.push_back("close");
    return true;
  }
  bool DetectProgrammerPort(bool showMessages) override {
    calls.push_back(showMessages ? "detect loud" : "detect quiet");
    ctx_.PortValue = detectedPort;
    return detectedPort != 0;
  }
  void CloseDriver() override { calls.push_back("close driver"); }

  std::vector<std::string> calls;
  bool openWorks = true;
  int detectedPort = 0;

 private:
  AppContext& ctx_;
};

class FakeEngine : public Engine {
 public:
  bool BeginCommand() override { return Record("begin", beginWorks); }
  bool EndCommand() override { return Record("end", true); }
  bool ProgramDevice() override { return Record("program", true); }
  bool VerifyDevice() override { return Record("verify", true); }
  bool ReadDevice() override { return Record("read", true); }
  bool BlankCheckDevice(bool) override { return Record("blank", true); }
  bool EraseDevice(bool) override { return Record("erase", true); }
  bool RunTarget() override { return Record("run", true); }
  bool ShowTargetInfo() override { return Record("info", true); }
  int ReadTargetDeviceID() override { return Record("id", true) ? 0 : -1; }

  std::vector<std::string> calls;
  bool beginWorks = true;

 private:
  bool Record(const char* call, bool result) {
    calls.emplace_back(call);
    return result;
  }
};

}  // namespace korvia::testing
