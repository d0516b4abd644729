// The window the serial library's event thread posts to: a pipe the thread writes one message
// into and the front end watches (the Qt shell turns its descriptor into a QSocketNotifier). Free
// of any toolkit so the library stays usable from a program without one.
#pragma once

#include <cstdint>
#include <optional>

namespace korvia {

struct SioPostedMessage {
  uint32_t message = 0;
  int32_t wParam = 0;
  int32_t lParam = 0;
};

class SioWindow {
 public:
  SioWindow();
  ~SioWindow();
  SioWindow(const SioWindow&) = delete;
  SioWindow& operator=(const SioWindow&) = delete;

  bool Valid() const { return readFd_ >= 0; }
  // Readable while a message is waiting.
  int Descriptor() const { return readFd_; }

  // Safe from any thread; false when the message could not be queued.
  bool Post(uint32_t message, int32_t wParam, int32_t lParam);
  // The next waiting message, or nothing.
  std::optional<SioPostedMessage> Take();

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};

}  // namespace korvia
