#include "ui/qt_host.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <cstdio>

#include "app/messages.h"
#include "ui/config_window.h"
#include "ui/count_window.h"
#include "ui/main_window.h"
#include "ui/memory_window.h"
#include "ui/progress_window.h"
#include "ui/reset_window.h"
#include "ui/serial_number_window.h"
#include "ui/volts_window.h"

namespace korvia {

QtHost::QtHost() {
  clock_.start();
}

QtHost::~QtHost() = default;

void QtHost::PlaySound(MessageKind kind) {
  (void)kind;
  QApplication::beep();
}

bool QtHost::ShowMessageBox(MessageKind kind, const std::string& text) {
  QMessageBox box(form_);
  box.setWindowTitle(MessageTitle(kind));
  box.setText(QString::fromStdString(text));
  switch (kind) {
    case MessageKind::Info:
      box.setIcon(QMessageBox::Information);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageKind::Error:
      box.setIcon(QMessageBox::Critical);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageKind::Question:
      box.setIcon(QMessageBox::Question);
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
  }
  return box.exec() == QMessageBox::Yes;
}

void QtHost::MessageSuppressed(MessageKind kind, const std::string& text) {
  // An unattended run still leaves a trace of what it would have said.
  std::fprintf(stderr, "%s: %s\n", MessageTitle(kind), text.c_str());
}

void QtHost::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int64_t QtHost::NowMilliseconds() {
  return clock_.elapsed();
}

std::optional<std::string> QtHost::AskOpenFileName(const std::string& initialName) {
  const QString name =
      QFileDialog::getOpenFileName(form_, QString(), QString::fromStdString(initialName),
                                   "Hex Files (*.hex);;Object Files (*.obj);;All Files (*)");
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

std::optional<std::string> QtHost::AskSaveFileName(const std::string& title,
                                                   const std::string& initialName) {
  // The program asks before replacing a file itself, so the dialog must not ask too.
  const QString name = QFileDialog::getSaveFileName(
      form_, QString::fromStdString(title), QString::fromStdString(initialName),
      "Hex Files (*.hex)", nullptr, QFileDialog::DontConfirmOverwrite);
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

void QtHost::ShowConnectWindow(const std::string& caption, std::function<void()> onCancel) {
  if (!resetForm_) resetForm_ = std::make_unique<TResetForm>();
  resetForm_->Open(QString::fromStdString(caption), std::move(onCancel));
}

void QtHost::CloseConnectWindow() {
  if (resetForm_) resetForm_->hide();
}

bool QtHost::AcquireInstanceLock(const std::string& name) {
  return instanceLock_.Acquire(name);
}

bool QtHost::OpenWithDesktop(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void QtHost::ShowMainWindow() {
  if (form_ != nullptr) form_->ShowAtStartup();
}

void QtHost::CloseMainWindow() {
  if (form_ != nullptr) form_->close();
}

void QtHost::EnableWindows(bool enabled) {
  if (form_ != nullptr) form_->EnableWindows(enabled);
}

void QtHost::ShowProgressWindow(ProgressWindow window, const std::string& caption) {
  (void)window;  // one window serves every engine; each brings its own caption
  if (form_ != nullptr) form_->ProgressWindow()->Start(QString::fromStdString(caption));
}

void QtHost::SetProgressCaption(const std::string& caption) {
  if (form_ != nullptr) form_->ProgressWindow()->setWindowTitle(QString::fromStdString(caption));
}

void QtHost::SetProgressPosition(int percent) {
  if (form_ != nullptr) form_->ProgressWindow()->SetPosition(percent);
}

void QtHost::SetProgressCancelEnabled(bool enabled) {
  if (form_ != nullptr) form_->ProgressWindow()->SetCancelEnabled(enabled);
}

void QtHost::CloseProgressWindow() {
  if (form_ != nullptr) form_->ProgressWindow()->hide();
}

void QtHost::ZeroCounters() {
  if (form_ != nullptr) form_->CountWindow()->SyncCounters();
}

void QtHost::CountersChanged() {
  if (form_ != nullptr) form_->CountWindow()->SyncCounters();
}

void QtHost::DeviceDescriptionLoaded() {
  if (form_ == nullptr) return;
  form_->MemoryWindow()->RebuildTabs();
  form_->VoltsWindow()->ShowNominalVoltages();
}

void QtHost::MemoryCaptionChanged(const std::string& caption) {
  if (form_ != nullptr) form_->MemoryWindow()->setWindowTitle(QString::fromStdString(caption));
}

void QtHost::ImageChanged() {
  if (form_ != nullptr) form_->MemoryWindow()->Redisplay();
}

void QtHost::ConfigurationRebuilt() {
  if (form_ != nullptr) form_->ConfigurationWindow()->Rebuild();
}

void QtHost::ConfigurationChanged() {
  if (form_ != nullptr) form_->ConfigurationWindow()->SyncChoices();
}

void QtHost::ConfigWordsChanged() {
  if (form_ != nullptr) form_->MemoryWindow()->ConfigWordsChanged();
}

void QtHost::SerialNumberChanged() {
  if (form_ != nullptr) form_->SerialNumberWindow()->SyncFields();
}

void QtHost::StoreWindowPlaces() {
  if (form_ != nullptr) form_->StoreWindowPlaces();
}

void QtHost::FocusMainWindow() {
  if (form_ == nullptr) return;
  form_->activateWindow();
  form_->setFocus();
}

void QtHost::PortMenuChanged() {
  if (form_ != nullptr) form_->SyncPortMenu();
}

void QtHost::MainTitleChanged(const std::string& title) {
  if (form_ != nullptr) form_->setWindowTitle(QString::fromStdString(title));
}

void QtHost::DeviceListChanged() {
  if (form_ != nullptr) form_->SyncDeviceList();
}

void QtHost::DeviceBoxTextChanged() {
  if (form_ != nullptr) form_->SyncDeviceBoxText();
}

void QtHost::RecentFilesChanged() {
  if (form_ != nullptr) form_->SyncRecentFiles();
}

void QtHost::AcceptFileDrops() {
  if (form_ != nullptr) form_->setAcceptDrops(true);
}

}  // namespace korvia
