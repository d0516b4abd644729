#include "link/usb_hid.h"

#include <algorithm>

namespace korvia {

// ---- HidAgent ----

bool HidAgent::OpenAllMatchingIntfs() {
  bool any = false;
  for (HidBackend* backend : backends_) {
    for (const HidDeviceInfo& info : backend->Enumerate()) {
      if (SearchOnVID && info.vendorId != VID_To_Match) continue;
      if (SearchOnPID && info.productId != PID_to_Match) continue;
      const bool open = std::any_of(opened_.begin(), opened_.end(),
                                    [&](const Opened& o) { return o.info.path == info.path; });
      if (open) continue;
      auto intf = backend->Open(info);
      if (!intf) continue;
      opened_.push_back({nextHandle_++, info, std::move(intf)});
      currentHandle_ = opened_.back().handle;
      any = true;
      if (OnOpenIntf) OnOpenIntf();
    }
  }
  return any;
}

HidAgent::Opened* HidAgent::ByHandle(int handle) {
  for (Opened& o : opened_) {
    if (o.handle == handle) return &o;
  }
  return nullptr;
}

const HidAgent::Opened* HidAgent::Current() const {
  for (const Opened& o : opened_) {
    if (o.handle == currentHandle_) return &o;
  }
  return nullptr;
}

int HidAgent::SelectOpenedIntf(int i) {
  if (i < 0 || i >= OpenedIntfCount()) return -1;
  currentHandle_ = opened_[static_cast<std::size_t>(i)].handle;
  return currentHandle_;
}

int HidAgent::CurrentIntf_Handle() const {
  const Opened* o = Current();
  return o != nullptr ? o->handle : 0;
}

int HidAgent::CurrentIntf_VID() const {
  const Opened* o = Current();
  return o != nullptr ? o->info.vendorId : -1;
}

int HidAgent::CurrentIntf_PID() const {
  const Opened* o = Current();
  return o != nullptr ? o->info.productId : -1;
}

int HidAgent::FindAVar(int usagePage, int usage, int reportType) const {
  const Opened* o = Current();
  if (o == nullptr || usagePage != kVendorUsagePage) return -1;
  if (usage == kInputUsage && reportType == kInputReport) return o->handle * 2;
  if (usage == kOutputUsage && reportType == kOutputReport) return o->handle * 2 + 1;
  return -1;
}

bool HidAgent::ReadAndUnpackRpt(int report, HidValues& values) {
  Opened* o = report >= 0 && report % 2 == 0 ? ByHandle(report / 2) : nullptr;
  if (o == nullptr) return false;
  HidReport bytes{};
  if (o->intf->Read(bytes, TimeOut) != HidRead::Ok) return false;
  std::copy(bytes.begin(), bytes.end(), values.begin());
  return true;
}

bool HidAgent::PackAndSendRpt(int report, const HidValues& values) {
  Opened* o = report >= 0 && report % 2 == 1 ? ByHandle(report / 2) : nullptr;
  if (o == nullptr) return false;
  HidReport bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(values[i]);
  return o->intf->Write(bytes);
}

void HidAgent::InterfaceRemoved(const std::string& path) {
  const auto it = std::find_if(opened_.begin(), opened_.end(),
                               [&](const Opened& o) { return o.info.path == path; });
  if (it == opened_.end()) return;
  const int handle = it->handle;
  opened_.erase(it);
  if (OnCloseIntf) OnCloseIntf(handle);
}

void HidAgent::CloseIntf(int handle) {
  std::erase_if(opened_, [handle](const Opened& o) { return o.handle == handle; });
}

void HidAgent::Shutdown() {
  OnOpenIntf = nullptr;
  OnCloseIntf = nullptr;
  opened_.clear();
  currentHandle_ = -1;
}

// ---- TOneHidVar ----

TOneHidVar::TOneHidVar(int reportType_, int usagePage_, int usage_, int group_, std::string name_)
    : reportType(reportType_),
      usagePage(usagePage_),
      usage(usage_),
      name(std::move(name_)),
      group(group_) {}

bool TOneHidVar::Bind(HidAgent& hidAgent) {
  agent = &hidAgent;
  const int number = hidAgent.FindAVar(usagePage, usage, reportType);
  if (number < 0) return false;
  variableNumber = number;
  interfaceHandle = hidAgent.CurrentIntf_Handle();
  reportIndex = hidAgent.FindRptIndex(number);
  return true;
}

void TOneHidVar::UnBind() {
  variableNumber = -1;
  reportIndex = -1;
  name.clear();
}

// ---- TUSBHID ----

TUSBHID::TUSBHID(int vendorId)
    : vendorId_(vendorId),
      variables_{TOneHidVar(kInputReport, kVendorUsagePage, kInputUsage, 1, "Data1"),
                 TOneHidVar(kOutputReport, kVendorUsagePage, kOutputUsage, 1, "Data2")} {}

int TUSBHID::BindVars(HidAgent& agent) {
  active_ = true;
  agent_ = &agent;
  agent.SelectOpenedIntf(agent.OpenedIntfCount() - 1);
  if (!DeviceIsMatched()) return -1;
  const int unbound = BindAllVars();
  BindAllReports();
  return unbound;
}

bool TUSBHID::DeviceIsMatched() {
  if (agent_ == nullptr || agent_->CurrentIntf_VID() != vendorId_) return false;
  productId_ = agent_->CurrentIntf_PID();
  return std::find(kProgrammerProductIDs.begin(), kProgrammerProductIDs.end(), productId_) !=
         kProgrammerProductIDs.end();
}

int TUSBHID::BindAllVars() {
  int unbound = 0;
  for (TOneHidVar& variable : variables_) {
    if (!variable.IsBound() && agent_ != nullptr) variable.Bind(*agent_);
    if (variable.IsBound()) {
      if (group_ == 0) group_ = variable.group;
    } else {
      ++unbound;
    }
    if (variable.usagePage == kVendorUsagePage && variable.usage == kInputUsage &&
        variable.reportType == kInputReport) {
      inputVarNumber_ = variable.variableNumber;
    } else if (variable.usage == kOutputUsage && variable.reportType == kOutputReport) {
      outputVarNumber_ = variable.variableNumber;
    }
  }
  return unbound;
}

void TUSBHID::BindAllReports() {
  if (variables_[0].reportIndex >= 0) inputReportIndex_ = variables_[0].reportIndex;
  if (variables_[1].reportIndex >= 0) outputReportIndex_ = variables_[1].reportIndex;
}

int TUSBHID::ReBind(HidAgent& agent) {
  agent_ = &agent;
  for (TOneHidVar& variable : variables_) {
    UnBindRpt(variable);
    variable.UnBind();
  }
  const int unbound = BindAllVars();
  BindAllReports();
  return unbound;
}

void TUSBHID::UnBindRpt(TOneHidVar& variable) {
  if (variable.reportType == kInputReport && variable.reportIndex == inputReportIndex_) {
    inputReportIndex_ = -1;
  } else if (variable.reportType == kOutputReport && variable.reportIndex == outputReportIndex_) {
    outputReportIndex_ = -1;
  }
}

void TUSBHID::HidClosed(int handle) {
  for (TOneHidVar& variable : variables_) {
    if (variable.interfaceHandle != handle) continue;
    UnBindRpt(variable);
    variable.UnBind();
  }
}

bool TUSBHID::ReadInputRptA() {
  if (inputReportIndex_ < 0 || agent_ == nullptr) return false;
  return agent_->ReadAndUnpackRpt(inputReportIndex_, InputValues);
}

bool TUSBHID::WriteOutputRptB() {
  if (outputReportIndex_ < 0 || agent_ == nullptr) return false;
  return agent_->PackAndSendRpt(outputReportIndex_, OutputValues);
}

TOneHidVar* TUSBHID::FindVar(int number) {
  for (TOneHidVar& variable : variables_) {
    if (variable.variableNumber == number) return &variable;
  }
  return nullptr;
}

bool TUSBHID::HasHandle(int handle) const {
  return std::any_of(variables_.begin(), variables_.end(),
                     [handle](const TOneHidVar& v) { return v.interfaceHandle == handle; });
}

int TUSBHID::GetVariableCount() const {
  return static_cast<int>(std::count_if(variables_.begin(), variables_.end(),
                                        [this](const TOneHidVar& v) { return v.group == group_; }));
}

int TUSBHID::UnboundVarCount() const {
  return static_cast<int>(
      std::count_if(variables_.begin(), variables_.end(),
                    [this](const TOneHidVar& v) { return !v.IsBound() && v.group == group_; }));
}

// ---- UsbLinkList ----

UsbLinkList::UsbLinkList(HidAgent& agent, int vendorId, std::size_t& linkCount)
    : agent_(agent), vendorId_(vendorId), linkCount_(linkCount) {
  Sync();
}

UsbLinkList::~UsbLinkList() {
  StopHidControl();
}

void UsbLinkList::StartHidControl() {
  agent_.OnOpenIntf = [this] { Opened(); };
  agent_.OnCloseIntf = [this](int handle) { Closed(handle); };
}

bool UsbLinkList::OpenProgrammerInterfaces() {
  startupActive_ = true;
  agent_.VID_To_Match = vendorId_;
  agent_.SearchOnPID = true;
  agent_.SearchOnVID = true;
  const bool any = OpenMatching();
  startupActive_ = false;
  return any;
}

bool UsbLinkList::OpenMatching() {
  bool any = false;
  for (int pid : kProgrammerProductIDs) {
    agent_.PID_to_Match = pid;
    any = agent_.OpenAllMatchingIntfs() || any;
  }
  return any;
}

void UsbLinkList::Connected() {
  if (!startupActive_) OpenMatching();
}

void UsbLinkList::StopHidControl() {
  agent_.Shutdown();
  links_.clear();
  Sync();
}

void UsbLinkList::Opened() {
  const int handle = agent_.CurrentIntf_Handle();
  if (!links_.empty() && links_.back()->UnboundVarCount() > 0) {
    // A device whose two variables come on separately opened interfaces ends up as one link.
    links_.back()->BindAllVars();
    links_.back()->BindAllReports();
    return;
  }
  auto link = std::make_unique<TUSBHID>(vendorId_);
  if (link->BindVars(agent_) == -1) {
    // Not a programmer: close it again, so the opened interfaces stay one for one with the
    // links and the renumbering after an unplug binds each link to its own interface.
    agent_.CloseIntf(handle);
    return;
  }
  links_.push_back(std::move(link));
  Sync();
}

void UsbLinkList::Closed(int handle) {
  for (std::size_t i = links_.size(); i-- > 0;) {
    if (!links_[i]->HasHandle(handle)) continue;
    links_[i]->HidClosed(handle);
    links_[i]->Shutdown();
    links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // USB numbers shift down: link i is bound again to the i-th opened interface.
  for (std::size_t i = 0; i < links_.size(); ++i) {
    agent_.SelectOpenedIntf(static_cast<int>(i));
    links_[i]->ReBind(agent_);
  }
  Sync();
}

}  // namespace korvia
