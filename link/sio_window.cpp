#include "link/sio_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace korvia {

SioWindow::SioWindow() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    readFd_ = fds[0];
    writeFd_ = fds[1];
  }
}

SioWindow::~SioWindow() {
  if (readFd_ >= 0) ::close(readFd_);
  if (writeFd_ >= 0) ::close(writeFd_);
}

bool SioWindow::Post(uint32_t message, int32_t wParam, int32_t lParam) {
  if (writeFd_ < 0) return false;
  const SioPostedMessage posted{message, wParam, lParam};
  // Smaller than PIPE_BUF, so the record is written whole or not at all.
  ssize_t written;
  do {
    written = ::write(writeFd_, &posted, sizeof posted);
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(sizeof posted);
}

std::optional<SioPostedMessage> SioWindow::Take() {
  if (readFd_ < 0) return std::nullopt;
  SioPostedMessage posted;
  ssize_t got;
  do {
    got = ::read(readFd_, &posted, sizeof posted);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof posted)) return std::nullopt;
  return posted;
}

}  // namespace korvia
