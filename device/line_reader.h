// Reads a text file line by line with a fixed longest line, the way every text format of the
// program is read: a physical line longer than the limit keeps its first characters and the rest
// is skipped, so no input can overrun a buffer or be misread as a line of its own.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace korvia {

class LineReader {
 public:
  LineReader(std::string_view path, std::size_t maxLength);

  bool IsOpen() const { return file_ != nullptr; }

  // The next line without its line end (LF or CR LF); false at the end of the file. `truncated`
  // reports a line that was longer than the limit.
  bool Next(std::string& line, bool* truncated = nullptr);

  // Lines returned so far.
  long LineCount() const { return lines_; }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::size_t maxLength_;
  char buffer_[16384];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  long lines_ = 0;
};

}  // namespace korvia
