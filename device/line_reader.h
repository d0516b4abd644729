// Reads a text file line by line with a fixed longest line, the way every text format of the
// program is read: a physical line longer than the limit keeps its first characters and the rest
// is skipped, so no input can overrun a buffer or be misread as a line of its own.
//
// Files come from editors and tools of every kind, so a line may end in CR, LF, CR LF or LF CR,
// and a UTF-8 byte-order mark before the first line is dropped. Only regular files are read: a
// device, FIFO or socket could block in open or never end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvia {

// However long a line may be before it is cut, a physical line of this many bytes ends the read:
// no text format of the program has lines near this length, and endless input stops here.
inline constexpr std::size_t kMaxPhysicalLineBytes = 64 * 1024;

class LineReader {
 public:
  LineReader(std::string_view path, std::size_t maxLength);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  // The next line without its line end; false at the end of the file or when the read stopped
  // (see Failed). `truncated` reports a line that was longer than the limit.
  bool Next(std::string& line, bool* truncated = nullptr);

  // Why Next stopped before the end of the file. Lines returned before are valid, but the file
  // was not read whole.
  enum class Stop { None, ReadError, LineTooLong };
  Stop Stopped() const { return stop_; }
  bool Failed() const { return stop_ != Stop::None; }

  // Lines returned so far.
  long LineCount() const { return lines_; }

 private:
  bool Fill();

  int fd_ = -1;
  std::size_t maxLength_;
  char buffer_[16384];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  char lastEnd_ = 0;  // the CR or LF that ended the previous line; its partner is skipped
  bool atStart_ = true;
  Stop stop_ = Stop::None;
  bool eof_ = false;
  long lines_ = 0;
};

}  // namespace korvia
