// Recording stand-ins for the link layer and the engine, for tests of the logic around them.
#pragma once

#include <map>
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
    calls.push_back("open " + std::to_string(ctx_.programmer.PortValue));
    return openWorks;
  }
  bool CloseLink() override {
    calls.push_back("close");
    return true;
  }
  bool DetectProgrammerPort(bool showMessages) override {
    calls.push_back(showMessages ? "detect loud" : "detect quiet");
    ctx_.programmer.PortValue = detectedPort;
    return detectedPort != 0;
  }
  void CloseDriver() override { calls.push_back("close driver"); }

  std::vector<std::string> calls;
  bool openWorks = true;
  int detectedPort = 0;

 private:
  AppContext& ctx_;
};

// Records each operation; `fail` names operations that fail ("verify" fails every verify,
// "verify#2" only the second). With `options` set, program and verify also note which regions
// the options select at the moment of the call ("program[code,config]").
class FakeEngine : public Engine {
 public:
  bool BeginCommand() override { return Record("begin"); }
  bool EndCommand() override { return Record("end"); }
  bool ProgramDevice() override { return Record("program"); }
  bool VerifyDevice() override { return Record("verify"); }
  bool ReadDevice() override { return Record("read"); }
  bool BlankCheckDevice(bool show) override { return Record(show ? "blank!" : "blank"); }
  bool EraseDevice(bool show) override { return Record(show ? "erase!" : "erase"); }
  bool RunTarget() override { return Record("run"); }
  bool ShowTargetInfo() override { return Record("info"); }
  int ReadTargetDeviceID() override { return Record("id") ? 0 : -1; }

  std::vector<std::string> calls;
  std::vector<std::string> fail;
  bool beginWorks = true;
  const ProgramOptions* options = nullptr;

 private:
  bool Record(const std::string& call) {
    const int count = ++counts_[call];
    std::string entry = call;
    if (options != nullptr && (call == "program" || call == "verify")) {
      const bool program = call == "program";
      const ProgramOptions& o = *options;
      std::string regions;
      auto add = [&](bool on, const char* name) {
        if (!on) return;
        if (!regions.empty()) regions += ",";
        regions += name;
      };
      add(program ? o.ProgramCode : o.VerifyCode, "code");
      add(program ? o.ProgramData : o.VerifyData, "data");
      add(program ? o.ProgramUserID : o.VerifyUserID, "uid");
      add(program ? o.ProgramCalibration : o.VerifyCalibration, "calib");
      add(program ? o.ProgramConfiguration : o.VerifyConfiguration, "config");
      entry += "[" + regions + "]";
    }
    calls.push_back(entry);
    if (call == "begin") return beginWorks;
    for (const std::string& f : fail) {
      if (f == call || f == call + "#" + std::to_string(count)) return false;
    }
    return true;
  }
  std::map<std::string, int> counts_;
};

}  // namespace korvia::testing
