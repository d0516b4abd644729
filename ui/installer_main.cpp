// korvia-installer: the dialog, or "i" / "r" without a window.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "installer/installer_command.h"
#include "installer/system_tools.h"
#include "ui/installer_dialog.h"

namespace {

using namespace korvia::installer;

// Long enough for a user to type a password into pkexec's agent.
constexpr int kToolTimeLimitMs = 300000;

bool HaveDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

std::filesystem::path RootPrefix() {
  const char* root = std::getenv("KORVIA_INSTALLER_ROOT");
  return root != nullptr && *root != '\0' ? std::filesystem::path(root) : "/";
}

std::filesystem::path SelfPath(const char* argv0) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::absolute(argv0, error) : self;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  const InstallerCommand command = ParseInstallerCommand(words, std::getenv("KORVIA_USB_VID"));
  switch (command.action) {
    case Action::Help:
      std::fputs(InstallerHelp().c_str(), stdout);
      return 0;
    case Action::Version:
      std::fputs(InstallerVersion().c_str(), stdout);
      return 0;
    case Action::Invalid:
      std::fprintf(stderr, "korvia-installer: %s\n%s", command.error.c_str(),
                   InstallerHelp().c_str());
      return 2;
    default:
      break;
  }

  const std::filesystem::path root = RootPrefix();
  LinuxSystemTools tools(root, kToolTimeLimitMs);
  const auto run = [&](Action action) {
    if (command.report) {
      // Already the elevated child: no second pkexec.
      return RunAction(action, root, tools, command.vendorId, {}, {});
    }
    return RunAction(action, root, tools, command.vendorId, SelfPath(argv[0]),
                     FindInPath("pkexec"));
  };

  if (command.action == Action::Install || command.action == Action::Remove) {
    const Outcome outcome = run(command.action);
    if (command.report) {
      std::printf("%s\n", outcome.message.c_str());
    } else if (!(outcome.ok && command.action == Action::Install)) {
      if (HaveDisplay()) {
        QApplication application(argc, argv);
        QApplication::setWindowIcon(QIcon(":/icons/korvia.svg"));
        korvia::ShowInstallerMessage(nullptr, outcome.message, !outcome.ok);
      } else {
        std::fprintf(outcome.ok ? stdout : stderr, "%s: %s\n", kInstallerName,
                     outcome.message.c_str());
      }
    }
    return outcome.ok ? 0 : 1;
  }

  if (!HaveDisplay() && std::getenv("QT_QPA_PLATFORM") == nullptr) {
    std::fprintf(stderr, "korvia-installer: there is no display for its window; use i or r.\n%s",
                 InstallerHelp().c_str());
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(kInstallerName);
  QApplication::setWindowIcon(QIcon(":/icons/korvia.svg"));
  korvia::InstallerDialog dialog([&] { return run(Action::Install); },
                                 [&] { return run(Action::Remove); });
  dialog.exec();
  return 0;
}
