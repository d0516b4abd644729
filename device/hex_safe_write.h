// Replacing a file's contents so that a failed write or a crash never leaves a damaged or
// half-written file behind: the data goes to a scratch file beside the target, is flushed to the
// disk, and only then renamed over the target; the directory is flushed after the rename. The
// scratch file is named after the target, so one left by a crash is cleared by the next save.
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
// keeps its permission bits (and owner and group where the system allows). Devices and pipes are
// written in place, as there is nothing to rename over them. A file in a directory the user may
// not write is refused (NotCreated) rather than written in place, which a crash or a full disk
// could leave half-written. A file with several hard links is replaced under its own name; its
// other names keep the old contents.
FileWriteResult ReplaceFileContents(const std::string& path, std::string_view contents);

}  // namespace korvia
