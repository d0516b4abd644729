// The Qt side of Host: real message boxes, dialogs and the event loop. Window notifications go to
// the main window.
#pragma once

#include <QElapsedTimer>
#include <memory>

#include "app/host.h"
#include "link/instance_lock.h"

namespace korvia {

class TMainForm;
class TResetForm;

class QtHost : public Host {
 public:
  QtHost();
  ~QtHost() override;

  void SetMainForm(TMainForm* form) { form_ = form; }

  void PlaySound(MessageKind kind) override;
  bool ShowMessageBox(MessageKind kind, const std::string& text) override;
  void MessageSuppressed(MessageKind kind, const std::string& text) override;
  void ProcessMessages() override;
  int64_t NowMilliseconds() override;
  std::optional<std::string> AskOpenFileName(const std::string& initialName) override;
  std::optional<std::string> AskSaveFileName(const std::string& title,
                                             const std::string& initialName) override;
  void ShowConnectWindow(const std::string& caption, std::function<void()> onCancel) override;
  void CloseConnectWindow() override;
  bool AcquireInstanceLock(const std::string& name) override;
  bool OpenWithDesktop(const std::string& path) override;

  void ShowMainWindow() override;
  void CloseMainWindow() override;
  void EnableWindows(bool enabled) override;
  void PortMenuChanged() override;
  void MainTitleChanged(const std::string& title) override;
  void DeviceListChanged() override;
  void DeviceBoxTextChanged() override;
  void RecentFilesChanged() override;
  void AcceptFileDrops() override;
  void ShowProgressWindow(ProgressWindow window, const std::string& caption) override;
  void SetProgressCaption(const std::string& caption) override;
  void SetProgressPosition(int percent) override;
  void CloseProgressWindow() override;
  void SetProgressCancelEnabled(bool enabled) override;
  void ZeroCounters() override;
  void CountersChanged() override;
  void DeviceDescriptionLoaded() override;
  void MemoryCaptionChanged(const std::string& caption) override;
  void ImageChanged() override;
  void ConfigurationRebuilt() override;
  void ConfigurationChanged() override;
  void ConfigWordsChanged() override;
  void FocusMainWindow() override;
  void SerialNumberChanged() override;
  void StoreWindowPlaces() override;

 private:
  TMainForm* form_ = nullptr;
  QElapsedTimer clock_;
  InstanceLock instanceLock_;
  std::unique_ptr<TResetForm> resetForm_;  // made on first use, then reused
};

}  // namespace korvia
