// Any bytes as a HEX file: the reader must end every input with a result, never a crash, hang or
// overrun. Questions are answered by the input's first byte; the device (14-bit, CoreType 18 or
// 24-bit) by its second, and ;Processor= lines may switch between them. What was read is written
// out again, so the writer sees every kind of image the reader can leave.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_context.h"
#include "device/device_file.h"
#include "device/hex_file.h"
#include "tests/support/quiet_host.h"

namespace {

const char* const kDevices[][2] = {
    {"C14",
     "CoreType=14\nRegion=CODE\nSize=0x800\nMask=0x3FFF\nRegion=DATA\nAddress=0x2100\n"
     "Size=256\nMask=0xFF\nRegion=CONFIG\nAddress=0x2007\nSize=1\nRegion=DID\n"
     "Address=0x2006\nSize=1\n"},
    {"C18",
     "CoreType=18\nRegion=CODE\nSize=0x800\nRegion=DATA\nAddress=0x780000\nSize=1024\n"
     "Mask=0xFF\nRegion=UID\nAddress=0x100000\nSize=4\nRegion=CONFIG\nAddress=0x180000\n"
     "Size=7\n"},
    {"C30",
     "CoreType=30\nRegion=CODE\nSize=0x800\nMask=0xFFFFFF\nRegion=DATA\n"
     "Address=0x3FF800\nSize=0x800\nRegion=CONFIG\nAddress=0x7C0000\nSize=8\n"},
};

struct Workspace {
  Workspace() {
    char pattern[] = "/tmp/korvia-hex-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    for (const auto& device : kDevices) {
      std::FILE* file = std::fopen((dir + "/" + device[0] + ".qdf").c_str(), "wb");
      if (file == nullptr) std::abort();
      std::fputs(device[1], file);
      std::fclose(file);
    }
    input = dir + "/input.hex";
  }
  ~Workspace() {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }
  std::string dir;
  std::string input;
  korvia::testing::QuietHost host;
  korvia::AppContext ctx{host};
};

Workspace& Work() {
  static Workspace work;
  return work;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Workspace& work = Work();
  std::FILE* file = std::fopen(work.input.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  korvia::AppContext& ctx = work.ctx;
  work.host.answerYes = size == 0 || (data[0] & 1) == 0;
  ctx.ProgramDirectory = work.dir + "/";
  ctx.selected.deviceBoxText = kDevices[size > 1 ? data[1] % 3 : 0][0];
  korvia::OpenDeviceFile(ctx, false);
  ctx.options.SaveDeviceID = true;

  if (korvia::ReadHexFile(ctx, work.input)) {
    korvia::WriteHexFile(ctx, "/dev/null", false, (size & 1) != 0);
  }
  return 0;
}
