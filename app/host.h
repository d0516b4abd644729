// What the core needs from the user interface around it. The Qt shell draws real windows; the
// command line prints; tests script the answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvia {

enum class MessageKind { Info, Error, Question };

// The engines' progress windows, told apart because each has its own default caption.
enum class ProgressWindow { Device, Serial, Loader, Target };

class Host {
 public:
  virtual ~Host() = default;

  // Message boxes and their sounds. The core has already applied the batch/quiet rule when these
  // are called. ShowMessageBox returns true only for Yes to a question.
  virtual void PlaySound(MessageKind kind) = 0;
  virtual bool ShowMessageBox(MessageKind kind, const std::string& text) = 0;

  // A message the batch/quiet rule kept off the screen; a front end may still log it.
  virtual void MessageSuppressed(MessageKind kind, const std::string& text) {
    (void)kind;
    (void)text;
  }

  // Lets pending window events (Cancel buttons, timers, USB events) run.
  virtual void ProcessMessages() = 0;
  // Monotonic milliseconds; the time base of every wait.
  virtual int64_t NowMilliseconds() = 0;

  // Open and save dialogs; nullopt when the user cancels or there is no one to ask.
  virtual std::optional<std::string> AskOpenFileName(const std::string& initialName) {
    (void)initialName;
    return std::nullopt;
  }
  virtual std::optional<std::string> AskSaveFileName(const std::string& title,
                                                     const std::string& initialName) {
    (void)title;
    (void)initialName;
    return std::nullopt;
  }

  // The engines' progress window: shown at the start of an operation, closed on every path.
  virtual void ShowProgressWindow(ProgressWindow window, const std::string& caption) {
    (void)window;
    (void)caption;
  }
  virtual void SetProgressCaption(const std::string& caption) { (void)caption; }
  virtual void SetProgressPosition(int percent) { (void)percent; }
  virtual void CloseProgressWindow() {}
  // The progress window's Cancel button; disabled while a firmware update rewrites a programmer.
  virtual void SetProgressCancelEnabled(bool enabled) { (void)enabled; }

  // The connection window (TResetForm), shown while a serial programmer that did not answer is
  // called again. Not modal; its Cancel button runs `onCancel`.
  virtual void ShowConnectWindow(const std::string& caption, std::function<void()> onCancel) {
    (void)caption;
    (void)onCancel;
  }
  virtual void CloseConnectWindow() {}

  // Takes the program-wide single-instance lock of that name for the rest of the process; false
  // when another process holds it or it cannot be made.
  virtual bool AcquireInstanceLock(const std::string& name) {
    (void)name;
    return true;
  }

  // Opens a file with the desktop's default handler.
  virtual bool OpenWithDesktop(const std::string& path) {
    (void)path;
    return false;
  }

  // The main window's life: shown once by start-up, closed by Exit or a fatal start-up error.
  virtual void ShowMainWindow() {}
  virtual void CloseMainWindow() {}
  // Enables or disables the main window and the tool windows around a command.
  virtual void EnableWindows(bool enabled) { (void)enabled; }

  // Notifications for the windows that mirror core state.
  virtual void PortMenuChanged() {}
  virtual void MemoryCaptionChanged(const std::string& caption) { (void)caption; }
  virtual void MainTitleChanged(const std::string& title) { (void)title; }
  virtual void DeviceDescriptionLoaded() {}
  virtual void DeviceListChanged() {}
  virtual void DeviceBoxTextChanged() {}
  virtual void ImageChanged() {}  // the memory window redisplays the image
  // The Count window shows the counters again: all set to zero, or one of them counted up.
  virtual void ZeroCounters() {}
  virtual void CountersChanged() {}
  // Gives the keyboard focus back to the main window after a command.
  virtual void FocusMainWindow() {}
  // The serial-number fields changed (a good part moved the number on).
  virtual void SerialNumberChanged() {}
  // Before the settings are written: the windows' current places go into the context.
  virtual void StoreWindowPlaces() {}
  virtual void RecentFilesChanged() {}

  // The configuration window: its rows were made anew for another device; its choices changed
  // (decoded from the image); its choices were written into the image's configuration words (the
  // memory window shows them, or at least their checksum).
  virtual void ConfigurationRebuilt() {}
  virtual void ConfigurationChanged() {}
  virtual void ConfigWordsChanged() {}

  // From now on files dropped on the main window are opened.
  virtual void AcceptFileDrops() {}
};

}  // namespace korvia
