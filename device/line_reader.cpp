#include "device/line_reader.h"

#include <algorithm>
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

bool LineReader::Next(std::string& line, bool* truncated) {
  line.clear();
  if (truncated != nullptr) *truncated = false;
  if (!file_) return false;
  // Whole runs of the buffer at a time: the line end is found with memchr, not char by char.
  bool any = false;
  bool cut = false;
  while (true) {
    if (begin_ == end_) {
      end_ = std::fread(buffer_, 1, sizeof buffer_, file_.get());
      begin_ = 0;
      if (end_ == 0) break;
    }
    any = true;
    const char* start = buffer_ + begin_;
    const std::size_t available = end_ - begin_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
    const std::size_t run =
        newline != nullptr ? static_cast<std::size_t>(newline - start) : available;
    const std::size_t room = maxLength_ - std::min(line.size(), maxLength_);
    if (run > room) cut = true;
    line.append(start, std::min(run, room));
    begin_ += run;
    if (newline != nullptr) {
      ++begin_;
      break;
    }
  }
  if (!any) return false;
  if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
  if (truncated != nullptr) *truncated = cut;
  ++lines_;
  return true;
}

}  // namespace korvia
