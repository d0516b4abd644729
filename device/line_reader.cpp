#include "device/line_reader.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace korvia {

LineReader::LineReader(std::string_view path, std::size_t maxLength) : maxLength_(maxLength) {
  std::error_code error;
  if (std::filesystem::is_directory(std::filesystem::path(path), error)) return;
  std::FILE* file = std::fopen(std::string(path).c_str(), "rb");
  if (file == nullptr) return;
  file_.reset(file);
}

bool LineReader::Fill() {
  begin_ = 0;
  end_ = std::fread(buffer_, 1, sizeof buffer_, file_.get());
  return end_ > 0;
}

bool LineReader::Next(std::string& line, bool* truncated) {
  line.clear();
  if (truncated != nullptr) *truncated = false;
  if (!file_) return false;
  if (begin_ == end_ && !Fill()) return false;
  bool cut = false;
  for (;;) {
    const char* start = buffer_ + begin_;
    const std::size_t available = end_ - begin_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', available));
    const std::size_t length =
        newline != nullptr ? static_cast<std::size_t>(newline - start) : available;
    const std::size_t room = maxLength_ - line.size();
    if (length > room) cut = true;
    line.append(start, length < room ? length : room);
    begin_ += length;
    if (newline != nullptr) {
      ++begin_;  // the line feed itself
      break;
    }
    if (!Fill()) break;
  }
  if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
  if (truncated != nullptr) *truncated = cut;
  ++lines_;
  return true;
}

}  // namespace korvia
