#include "app/program_layout.h"

#include <filesystem>
#include <system_error>

#include "app/startup.h"

namespace korvia {

ProgramLayout ProgramLayoutOf(const std::string& programPath) {
  const std::string directory = ProgramDirectoryOf(programPath);
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(directory).parent_path();
  if (bin.filename() == "bin") {
    const fs::path prefix = bin.parent_path();
    std::error_code error;
    if (fs::is_directory(prefix / "share" / "korvia", error)) {
      return {(prefix / "share" / "korvia").string() + "/",
              (prefix / "lib" / "korvia").string() + "/"};
    }
  }
  return {directory, directory};
}

}  // namespace korvia
