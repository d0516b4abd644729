// The USB HID link: the HID agent that finds, opens and exchanges reports with programmer
// interfaces, one `TUSBHID` link per attached programmer with its two report variables
// (`TOneHidVar` "Data1" in, "Data2" out), and `UsbLinkList`, the main window's ordered list of
// links that numbers them USB1-USB4 and renumbers them when one goes away.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/hid_device.h"

namespace korvia {

// The product IDs of the programmers and of their USB boot loader.
inline constexpr std::array<int, 3> kProgrammerProductIDs{1, 2, 16};
inline constexpr int kVendorUsagePage = 0xFF00;
inline constexpr int kInputUsage = 1;
inline constexpr int kOutputUsage = 2;
inline constexpr int kInputReport = 0;
inline constexpr int kOutputReport = 1;
inline constexpr int kFeatureReport = 2;
inline constexpr int kHidValueCount = 64;

using HidValues = std::array<int, kHidValueCount>;

// Opens interfaces that match by vendor and product ID and moves whole reports. Every interface
// carries two array variables on the vendor usage page: usage 1 in an input report and usage 2
// in an output report. Variable numbers and report indices name the interface, so a transfer
// needs no interface selection: variable and report numbers are handle x 2 (input) and
// handle x 2 + 1 (output).
class HidAgent {
 public:
  HidAgent() = default;
  HidAgent(const HidAgent&) = delete;
  HidAgent& operator=(const HidAgent&) = delete;

  void AddBackend(HidBackend& backend) { backends_.push_back(&backend); }

  int VID_To_Match = 0;
  int PID_to_Match = 0;
  bool SearchOnVID = false;
  bool SearchOnPID = false;
  int TimeOut = 3000;  // milliseconds a report read waits

  // Raised for each interface opened; it is then the most recently opened one.
  std::function<void()> OnOpenIntf;
  // Raised when an opened interface went away, with the handle CurrentIntf_Handle gave for it.
  std::function<void(int handle)> OnCloseIntf;

  // Opens every matching interface that is not open yet; true when any was opened.
  bool OpenAllMatchingIntfs();
  int OpenedIntfCount() const { return static_cast<int>(opened_.size()); }
  // Makes the i-th opened interface current; its handle, or -1 when there is none.
  int SelectOpenedIntf(int i);
  int CurrentIntf_Handle() const;
  int CurrentIntf_VID() const;
  int CurrentIntf_PID() const;

  // The variable number of the current interface's variable, negative when it has none.
  int FindAVar(int usagePage, int usage, int reportType) const;
  int FindRptIndex(int variable) const { return variable; }

  // Receives the next input report (waiting at most TimeOut) or sends an output report; the
  // report's 64 values are one byte each.
  bool ReadAndUnpackRpt(int report, HidValues& values);
  bool PackAndSendRpt(int report, const HidValues& values);

  // The interface at `path` was unplugged: closed, then OnCloseIntf.
  void InterfaceRemoved(const std::string& path);
  // Closes an interface nobody keeps, without an event.
  void CloseIntf(int handle);
  // Closes everything; no events.
  void Shutdown();

 private:
  struct Opened {
    int handle;
    HidDeviceInfo info;
    std::unique_ptr<HidInterface> intf;
  };
  Opened* ByHandle(int handle);
  const Opened* Current() const;

  std::vector<HidBackend*> backends_;
  std::vector<Opened> opened_;
  int currentHandle_ = -1;
  int nextHandle_ = 1;
};

// One report variable of an interface, found by usage page and usage.
class TOneHidVar {
 public:
  TOneHidVar(int reportType, int usagePage, int usage, int group, std::string name);

  bool Bind(HidAgent& agent);
  void UnBind();
  bool IsBound() const { return variableNumber >= 0; }

  HidAgent* agent = nullptr;
  int variableNumber = -1;
  int reportType;
  int usagePage;
  int usage;
  int interfaceHandle = 0;
  int reportIndex = -1;
  std::string name;
  int group;
};

// One programmer link: the interface's input and output arrays and whole-report transfers.
class TUSBHID {
 public:
  // `vendorId` is ProgrammerVendorID, the one vendor ID the programmers report.
  explicit TUSBHID(int vendorId);

  // Binds the most recently opened interface; -1 when it is not a programmer, else the number
  // of variables left unbound.
  int BindVars(HidAgent& agent);
  bool DeviceIsMatched();
  int BindAllVars();
  void BindAllReports();
  void Shutdown() { active_ = false; }
  int ReBind(HidAgent& agent);
  void UnBindRpt(TOneHidVar& variable);
  // The interface with that handle went away.
  void HidClosed(int handle);

  bool ReadInputRptA();
  bool WriteOutputRptB();
  bool ReadAllReports() { return ReadInputRptA(); }
  bool WriteAllReports() { return WriteOutputRptB(); }

  TOneHidVar& Variable(std::size_t i) { return variables_[i]; }
  TOneHidVar* FindVar(int number);
  bool HasHandle(int handle) const;
  int GetVariableCount() const;
  int UnboundVarCount() const;
  bool IsAllUnbound() const { return GetVariableCount() == UnboundVarCount(); }

  int ProductId() const { return productId_; }
  HidAgent* Agent() const { return agent_; }

  HidValues InputValues{};   // the last input report
  HidValues OutputValues{};  // sent with the next output report

 private:
  bool active_ = false;
  HidAgent* agent_ = nullptr;
  int vendorId_;
  int group_ = 0;
  int productId_ = 0;
  std::array<TOneHidVar, 2> variables_;
  int inputVarNumber_ = -1;
  int outputVarNumber_ = -1;
  int inputReportIndex_ = -1;
  int outputReportIndex_ = -1;
};

// `UsbLinks`: the attached programmers in attach order, USB1 first. Keeps `linkCount` (the
// program's count of links) in step with the list.
class UsbLinkList {
 public:
  UsbLinkList(HidAgent& agent, int vendorId, std::size_t& linkCount);
  ~UsbLinkList();
  UsbLinkList(const UsbLinkList&) = delete;
  UsbLinkList& operator=(const UsbLinkList&) = delete;

  // Start-up: hooks the agent's events and opens every programmer attached.
  void StartHidControl();
  bool OpenProgrammerInterfaces();
  // A device was plugged in: open what matches (the three product-ID passes).
  void Connected();
  void StopHidControl();

  std::size_t size() const { return links_.size(); }
  // Link i (0 is USB1), null past the end.
  TUSBHID* Link(std::size_t i) { return i < links_.size() ? links_[i].get() : nullptr; }
  HidAgent& Agent() { return agent_; }

 private:
  bool OpenMatching();
  void Opened();
  void Closed(int handle);
  void Sync() { linkCount_ = links_.size(); }

  HidAgent& agent_;
  int vendorId_;
  std::size_t& linkCount_;
  std::vector<std::unique_ptr<TUSBHID>> links_;
  bool startupActive_ = false;
};

}  // namespace korvia
