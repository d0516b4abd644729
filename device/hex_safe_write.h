// Replacing a file's contents so that a failed write never leaves a damaged or half-written file
// behind: the data goes to a scratch file beside the target, which is renamed over the target only
// when everything has been written and closed without an error.
#pragma once

#include <string>
#include <string_view>

namespace korvia {

enum class FileWriteResult {
  Written,
  NotCreated,  // the file (or its scratch file) could not be created or opened for writing
  NotWritten,  // writing, closing or the final rename failed; the old file is untouched
};

// A link keeps pointing where it did (the file it names gets the contents) and a replaced file
// keeps its permission bits. Devices and pipes are written in place, as there is nothing to
// rename over them.
FileWriteResult ReplaceFileContents(const std::string& path, std::string_view contents);

}  // namespace korvia
