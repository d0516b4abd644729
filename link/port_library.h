// The port-I/O library loaded with dlopen from the program directory, its entry points found by
// ordinal through the library's korvia_portio_ordinal (portio/korvia_portio.h). KORVIA_PORTIO
// chooses another library (the simulated one) without copying it over the shipped file.
//
// Why a load can fail, and the code it is reported with: no file of that name in the directory
// is the "library not found" code (its message names the library as the program always has);
// the library's own refusal (korvia_portio_load_status) is its code; anything else dlopen
// refuses (a damaged file, a missing dependency, the wrong architecture) comes with dlerror's
// text, shown as it is.
#pragma once

#include <array>
#include <string>

#include "link/port_io.h"
#include "portio/korvia_portio.h"

namespace korvia {

class DlPortIoLibrary final : public PortIoLibrary {
 public:
  explicit DlPortIoLibrary(std::string fileName = KORVIA_PORTIO_FILE_NAME)
      : fileName_(std::move(fileName)) {}
  ~DlPortIoLibrary() override { Unload(); }
  DlPortIoLibrary(const DlPortIoLibrary&) = delete;
  DlPortIoLibrary& operator=(const DlPortIoLibrary&) = delete;

  bool Load(const std::string& directory, PortLibraryError& error) override;
  void Unload() override;
  bool IsLoaded() const override { return handle_ != nullptr; }

  uintptr_t OpenDriver() override;
  void CloseDriver(uintptr_t handle) override;
  uint32_t OpenPort(int port, int mode) override;
  uint32_t ClosePort() override;
  void WriteRegister(uint16_t reg, uint8_t value) override;
  void ReadRegister(uint16_t reg, uint8_t& value) override;

  // The file loaded for a program directory: the library's own name, or the one KORVIA_PORTIO
  // gives (a name in the directory, or a path).
  std::string PathIn(const std::string& directory) const;

  // The entry point kept for an ordinal (null when the library has none).
  KorviaPortioEntry Entry(int ordinal) const;

 private:
  template <typename Fn>
  Fn Get(int ordinal) const {
    return reinterpret_cast<Fn>(Entry(ordinal));
  }

  std::string fileName_;
  void* handle_ = nullptr;
  std::array<KorviaPortioEntry, 14> entries_{};  // by ordinal, 1-13
};

}  // namespace korvia
