#include "device/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace korvia {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Opens `path` for reading if it is a regular file. The open does not wait: a FIFO without a
// writer or a device would otherwise block here before anything could refuse it.
int OpenRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LineReader::LineReader(std::string_view path, std::size_t maxLength)
    : fd_(OpenRegularFile(std::string(path))), maxLength_(maxLength) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Refills an empty buffer; false at the end of the file or on a read error.
bool LineReader::Fill() {
  if (eof_ || Failed()) return false;
  ssize_t got = 0;
  do {
    got = ::read(fd_, buffer_, sizeof buffer_);
  } while (got < 0 && errno == EINTR);
  begin_ = 0;
  end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (got < 0) stop_ = Stop::ReadError;
  if (got == 0) eof_ = true;
  return got > 0;
}

bool LineReader::Next(std::string& line, bool* truncated) {
  line.clear();
  if (truncated != nullptr) *truncated = false;
  if (fd_ < 0 || Failed()) return false;

  if (begin_ == end_ && !Fill()) return false;
  if (atStart_) {
    // The mark is at most three bytes and the first read of a regular file returns them whole.
    atStart_ = false;
    if (std::string_view(buffer_ + begin_, end_ - begin_).starts_with(kByteOrderMark)) {
      begin_ += kByteOrderMark.size();
    }
  }
  if (lastEnd_ != 0) {
    // The second half of a CR LF or LF CR pair that the buffer split.
    if (begin_ == end_ && !Fill()) return false;
    const char partner = lastEnd_ == '\r' ? '\n' : '\r';
    if (buffer_[begin_] == partner) ++begin_;
    lastEnd_ = 0;
  }

  bool any = false;
  bool cut = false;
  std::size_t physical = 0;
  while (true) {
    if (begin_ == end_) {
      if (!Fill()) {
        if (Failed()) return false;
        break;
      }
    }
    any = true;
    const char* start = buffer_ + begin_;
    const char* stop = buffer_ + end_;
    const char* lineEnd = std::find_if(start, stop, [](char c) { return c == '\n' || c == '\r'; });
    const std::size_t run = static_cast<std::size_t>(lineEnd - start);
    physical += run;
    if (physical >= kMaxPhysicalLineBytes) {
      stop_ = Stop::LineTooLong;
      return false;
    }
    const std::size_t room = maxLength_ - std::min(line.size(), maxLength_);
    if (run > room) cut = true;
    line.append(start, std::min(run, room));
    begin_ += run;
    if (lineEnd != stop) {
      lastEnd_ = *lineEnd;
      ++begin_;
      if (begin_ < end_) {
        const char partner = lastEnd_ == '\r' ? '\n' : '\r';
        if (buffer_[begin_] == partner) ++begin_;
        lastEnd_ = 0;
      }
      break;
    }
  }
  if (!any) return false;
  if (truncated != nullptr) *truncated = cut;
  ++lines_;
  return true;
}

}  // namespace korvia
