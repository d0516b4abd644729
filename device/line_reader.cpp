#include "device/line_reader.h"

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

int LineReader::Get() {
  if (begin_ == end_) {
    end_ = std::fread(buffer_, 1, sizeof buffer_, file_.get());
    begin_ = 0;
    if (end_ == 0) return EOF;
  }
  return static_cast<unsigned char>(buffer_[begin_++]);
}

bool LineReader::Next(std::string& line, bool* truncated) {
  line.clear();
  if (truncated != nullptr) *truncated = false;
  if (!file_) return false;
  int c = Get();
  if (c == EOF) return false;
  bool cut = false;
  while (c != EOF && c != '\n') {
    if (line.size() < maxLength_) {
      line.push_back(static_cast<char>(c));
    } else {
      cut = true;
    }
    c = Get();
  }
  if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
  if (truncated != nullptr) *truncated = cut;
  ++lines_;
  return true;
}

}  // namespace korvia
