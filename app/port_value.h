// The programmer port as one integer: 0 none, 1/2/4 LPT1-LPT3, 8-15 COM1-COM8, 64-67 USB1-USB4.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvia {

struct PortItem {
  int value;
  std::string_view caption;  // menu caption with its access key
  std::string_view name;     // LPT1, COM3, USB2
};

// The fifteen port items in menu order.
inline constexpr std::array<PortItem, 15> kPortItems{{
    {1, "&LPT1", "LPT1"},
    {2, "L&PT2", "LPT2"},
    {4, "LP&T3", "LPT3"},
    {8, "COM&1", "COM1"},
    {9, "COM&2", "COM2"},
    {10, "COM&3", "COM3"},
    {11, "COM&4", "COM4"},
    {12, "COM&5", "COM5"},
    {13, "COM&6", "COM6"},
    {14, "COM&7", "COM7"},
    {15, "COM&8", "COM8"},
    {64, "&USB1", "USB1"},
    {65, "U&SB2", "USB2"},
    {66, "US&B3", "USB3"},
    {67, "USB4", "USB4"},
}};

inline constexpr int kFirstComPort = 8;
inline constexpr int kFirstUsbPort = 64;

inline bool IsParallelPort(int value) {
  return value >= 1 && value <= 4;
}
inline bool IsUsbPort(int value) {
  return value >= kFirstUsbPort;
}

// "COM3" for 10; empty for a value outside the encoding.
std::string PortName(int value);
// 10 for "COM3" (any case); nullopt when the name is not a port.
std::optional<int> PortValueFromName(std::string_view name);

}  // namespace korvia
