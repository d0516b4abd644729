#include <filesystem>
#include <system_error>

#include "app/program_layout.h"
#include "app/configuration.h"
#include "app/startup.h"
#include "cli/verb.h"

namespace korvia::cli {

std::string ProgramDirectoryFor(const CliArgs& args) {
  if (const auto dir = args.Value("--device-dir")) {
    std::string path = *dir;
    if (path.empty()) path = ".";
    if (path.back() != '/') path += '/';
    return path;
  }
  return OwnLayout().dataDirectory;
}

ProgramLayout OwnLayout() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? ProgramLayout{"./", "./"} : ProgramLayoutOf(self.string());
}

void PrepareSession(Session& session, const CliArgs& args) {
  session.ctx.ProgramDirectory = ProgramDirectoryFor(args);
  // --device-dir names a whole program directory, port-I/O library included; without it the
  // library is where this copy's layout keeps it.
  if (!args.Has("--device-dir")) session.ctx.PortLibraryDirectory = OwnLayout().libraryDirectory;
  session.host.SetAnswer(args.Has("--yes") && !args.Has("--no"));
}

bool LoadDevice(Session& session, const std::string& name) {
  session.ctx.selected.deviceBoxText = name;
  return LoadSelectedDevice(session.ctx);
}

bool PrepareDevice(Session& session, const CliArgs& args, Result& result) {
  PrepareSession(session, args);
  const auto device = args.Value("--device");
  if (!device || device->empty()) {
    UsageError(result, "--device NAME is required");
    return false;
  }
  result.data["device"] = *device;
  return LoadDevice(session, *device);
}

}  // namespace korvia::cli
