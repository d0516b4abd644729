// Where a program's files are, found from the program's own location. A program directory (the
// build's bin/, an unpacked copy) holds everything beside the program; an installed copy keeps
// its programs in PREFIX/bin, the port-I/O libraries in PREFIX/lib/korvia and the device
// library, guide and readme in PREFIX/share/korvia.
#pragma once

#include <string>

namespace korvia {

struct ProgramLayout {
  std::string dataDirectory;     // ProgramDirectory: device files, guide, readme; ends in '/'
  std::string libraryDirectory;  // the port-I/O libraries; ends in '/'
};

// The installed layout when the program sits in a folder named bin whose sibling
// share/korvia exists; otherwise everything is beside the program.
ProgramLayout ProgramLayoutOf(const std::string& programPath);

}  // namespace korvia
