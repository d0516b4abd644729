// The messages of a korvia-cli --json result as the lines they are on stderr: "Title: text".
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvia::testing {

inline std::vector<std::string> MessageLines(const nlohmann::json& json) {
  static const std::map<std::string, std::string> titles{
      {"info", "Information"}, {"error", "Error"}, {"question", "Confirm"}};
  std::vector<std::string> lines;
  for (const auto& message : json.at("messages")) {
    const auto title = titles.find(message.at("kind").get<std::string>());
    lines.push_back((title == titles.end() ? "?" : title->second) + ": " +
                    message.at("text").get<std::string>());
  }
  return lines;
}

}  // namespace korvia::testing
