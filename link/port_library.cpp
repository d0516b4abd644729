#include "link/port_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace korvia {
namespace {

// The ordinals looked up when the library is loaded, in this order; six of them are used.
constexpr std::array<int, 12> kLookedUp{2, 12, 4, 1, 3, 10, 8, 11, 7, 5, 9, 13};

std::string SystemText(uint32_t code) {
  char scratch[256];
  return strerror_r(static_cast<int>(code), scratch, sizeof scratch);
}

}  // namespace

std::string DlPortIoLibrary::PathIn(const std::string& directory) const {
  // KORVIA_PORTIO names another library for the shipped one: a file name in the program
  // directory, or a path.
  std::string name = fileName_;
  if (fileName_ == KORVIA_PORTIO_FILE_NAME) {
    const char* chosen = std::getenv("KORVIA_PORTIO");
    if (chosen != nullptr && *chosen != '\0') name = chosen;
  }
  return name.find('/') != std::string::npos ? name : directory + name;
}

bool DlPortIoLibrary::Load(const std::string& directory, PortLibraryError& error) {
  if (handle_ != nullptr) return true;
  const std::string path = PathIn(directory);
  struct stat info;
  if (stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    error = {kSystemLibraryNotFound, {}};
    return false;
  }
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    error = {kPortLibraryLoadFailed, text != nullptr ? text : path + ": cannot be loaded"};
    return false;
  }
  if (void* symbol = dlsym(handle, KORVIA_PORTIO_LOAD_STATUS_SYMBOL)) {
    const uint32_t status = reinterpret_cast<KorviaPortioLoadStatusFn>(symbol)();
    if (status != 0) {
      dlclose(handle);
      error = {status, SystemText(status)};
      return false;
    }
  }
  // Entry points the library lacks stay null; calls through them then fail instead of crashing.
  auto ordinal =
      reinterpret_cast<KorviaPortioOrdinalFn>(dlsym(handle, KORVIA_PORTIO_ORDINAL_SYMBOL));
  entries_.fill(nullptr);
  for (int number : kLookedUp) {
    entries_[static_cast<std::size_t>(number)] = ordinal != nullptr ? ordinal(number) : nullptr;
  }
  directWrite_ =
      reinterpret_cast<KorviaPortioWriteRegisterFn>(entries_[KORVIA_PORTIO_WRITE_REGISTER]);
  handle_ = handle;
  return true;
}

void DlPortIoLibrary::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
  entries_.fill(nullptr);
  directWrite_ = nullptr;
}

KorviaPortioEntry DlPortIoLibrary::Entry(int ordinal) const {
  if (ordinal < 0 || ordinal >= static_cast<int>(entries_.size())) return nullptr;
  return entries_[static_cast<std::size_t>(ordinal)];
}

uintptr_t DlPortIoLibrary::OpenDriver() {
  auto fn = Get<KorviaPortioOpenDriverFn>(KORVIA_PORTIO_OPEN_DRIVER);
  return fn != nullptr ? fn() : 0;
}

void DlPortIoLibrary::CloseDriver(uintptr_t handle) {
  if (auto fn = Get<KorviaPortioCloseDriverFn>(KORVIA_PORTIO_CLOSE_DRIVER)) fn(handle);
}

uint32_t DlPortIoLibrary::OpenPort(int port, int mode) {
  auto fn = Get<KorviaPortioOpenPortFn>(KORVIA_PORTIO_OPEN_PORT);
  return fn != nullptr ? static_cast<uint32_t>(fn(port, mode)) : 0;
}

uint32_t DlPortIoLibrary::ClosePort() {
  auto fn = Get<KorviaPortioClosePortFn>(KORVIA_PORTIO_CLOSE_PORT);
  return fn != nullptr ? static_cast<uint32_t>(fn()) : 0;
}

void DlPortIoLibrary::WriteRegister(uint16_t reg, uint8_t value) {
  // Called for every clock edge: straight from the table, without Entry's range check.
  static_assert(KORVIA_PORTIO_WRITE_REGISTER < std::tuple_size_v<decltype(entries_)>);
  if (auto fn =
          reinterpret_cast<KorviaPortioWriteRegisterFn>(entries_[KORVIA_PORTIO_WRITE_REGISTER])) {
    fn(reg, value);
  }
}

void DlPortIoLibrary::ReadRegister(uint16_t reg, uint8_t& value) {
  if (auto fn = Get<KorviaPortioReadRegisterFn>(KORVIA_PORTIO_READ_REGISTER)) fn(reg, &value);
}

}  // namespace korvia
