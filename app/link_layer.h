// The programmer port as the operation bracket sees it: open, close and find it.
#pragma once

#include <string>

namespace korvia {

class LinkLayer {
 public:
  virtual ~LinkLayer() = default;

  // Opens the port PortValue names; false without a message of its own.
  virtual bool OpenLink() = 0;
  // After OpenLink failed: whether the port is there but held by another program, and the
  // system device it stands for when that is known (for the message).
  virtual bool LinkBusy() const { return false; }
  virtual std::string LinkDevice() const { return {}; }
  virtual bool CloseLink() = 0;
  // Probes the parallel and serial ports for a programmer and sets PortValue (0 when none).
  virtual bool DetectProgrammerPort(bool showMessages) = 0;
  // Releases the port-I/O driver when the program ends.
  virtual void CloseDriver() = 0;
};

}  // namespace korvia
