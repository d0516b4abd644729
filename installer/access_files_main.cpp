// Writes the udev rules and the modules-load entry into a folder, for the package to ship.
#include <cstdio>
#include <filesystem>
#include <string>

#include "installer/access_files.h"
#include "installer/access_installer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  using namespace korvia::installer;
  const std::filesystem::path folder = argv[1];
  std::string error;
  if (!WriteFileAtomically(folder / "70-korvia.rules", UdevRulesText(kDefaultProgrammerVendorID),
                           error) ||
      !WriteFileAtomically(folder / "korvia.conf", ModulesLoadText(), error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}
