#include "app/port_value.h"

#include <cctype>

namespace korvia {

std::string PortName(int value) {
  for (const PortItem& item : kPortItems) {
    if (item.value == value) return std::string(item.name);
  }
  return {};
}

std::optional<int> PortValueFromName(std::string_view name) {
  for (const PortItem& item : kPortItems) {
    if (item.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = std::toupper(static_cast<unsigned char>(name[i])) == item.name[i];
    }
    if (same) return item.value;
  }
  return std::nullopt;
}

}  // namespace korvia
