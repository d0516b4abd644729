// The one entry point of the operation set: LPT ports are driven bit by bit by the parallel
// engine, every other port is handed to the programmer engine and its result returned unchanged.
#pragma once

#include "engine/engine.h"

namespace korvia {

struct AppContext;

class EngineEntry : public Engine {
 public:
  // `parallel` may be null in a front end without parallel ports.
  EngineEntry(AppContext& ctx, Engine& programmer, Engine* parallel = nullptr);

  bool BeginCommand() override;
  bool EndCommand() override;
  bool ProgramDevice() override;
  bool VerifyDevice() override;
  bool ReadDevice() override;
  bool BlankCheckDevice(bool showMessages) override;
  bool EraseDevice(bool showMessages) override;
  bool RunTarget() override;
  bool ShowTargetInfo() override;
  int ReadTargetDeviceID() override;

 private:
  // The engine for the selected port; null (after a message) when there is none.
  Engine* Target();
  // Runs an operation on the selected port's engine; false when there is none.
  template <typename Operation>
  bool Forward(Operation operation) {
    Engine* engine = Target();
    return engine != nullptr && operation(*engine);
  }

  AppContext& ctx_;
  Engine& programmer_;
  Engine* parallel_;
};

}  // namespace korvia
