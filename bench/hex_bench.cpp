// Reading and writing a HEX file of the reader's full length (30,000 lines) for a PIC18 device
// with 128 K bytes of program memory.
//   hex_bench [benchmark flags]        run the benchmarks
//   hex_bench --write-sample DIR       write the device description and the file into DIR, for
//                                      the command-line comparison in hex_copy_vs_srec.sh
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "device/device_file.h"
#include "device/hex_file.h"
#include "tests/support/quiet_host.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDeviceName = "PIC18BENCH";
constexpr const char* kDevice = R"(CoreType=18
DeviceID=0x2A60
Region=CODE
Name="Code"
Size=65536
Region=DATA
Name="Data"
Address=0x780000
Size=1024
Mask=0xFF
Region=UID
Name="User ID"
Address=0x100000
Size=4
Region=CONFIG
Name="Configuration"
Address=0x180000
Size=7
)";
constexpr long kLines = 30000;

void AppendRecord(std::string& out, int type, unsigned address, const uint8_t* data,
                  std::size_t count) {
  char field[8];
  unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF) +
                 static_cast<unsigned>(type);
  std::snprintf(field, sizeof field, ":%02X", static_cast<unsigned>(count));
  out += field;
  std::snprintf(field, sizeof field, "%04X%02X", address, static_cast<unsigned>(type));
  out += field;
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(field, sizeof field, "%02X", data[i]);
    out += field;
    sum += data[i];
  }
  std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
  out += field;
}

void AppendExtended(std::string& out, unsigned upper) {
  const uint8_t data[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
  AppendRecord(out, 4, 0, data, 2);
}

// Pseudo-random program bytes in short records, so that the file reaches the reader's line limit
// with the device's whole program memory, ID, configuration and data EEPROM.
std::string SampleFile() {
  uint32_t seed = 20240601;
  auto next = [&seed] {
    seed = seed * 1664525 + 1013904223;
    return static_cast<uint8_t>(seed >> 24);
  };
  std::string out;
  const long fixedLines = 5 + 1 + 1 + 64 + 1;  // extended addresses, ID, configuration, EEPROM, end
  const long perBlock = (kLines - fixedLines) / 2;
  std::vector<uint8_t> block(0x10000);
  for (unsigned upper = 0; upper < 2; ++upper) {
    for (uint8_t& b : block) b = next();
    AppendExtended(out, upper);
    for (long k = 0; k < perBlock; ++k) {
      const std::size_t from = static_cast<std::size_t>(k * 0x10000 / perBlock);
      const std::size_t to = static_cast<std::size_t>((k + 1) * 0x10000 / perBlock);
      AppendRecord(out, 0, static_cast<unsigned>(from), &block[from], to - from);
    }
  }
  const uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  AppendExtended(out, 0x20);
  AppendRecord(out, 0, 0, id, sizeof id);
  const uint8_t config[14] = {0x24, 0x0E, 0x3F, 0x1E, 0x00, 0x83, 0x81,
                              0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
  AppendExtended(out, 0x30);
  AppendRecord(out, 0, 0, config, sizeof config);
  AppendExtended(out, 0xF0);
  for (unsigned offset = 0; offset < 1024; offset += 16) {
    uint8_t row[16];
    for (uint8_t& b : row) b = next();
    AppendRecord(out, 0, offset, row, sizeof row);
  }
  out += ":00000001FF\r\n";
  return out;
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

bool WriteSample(const fs::path& dir) {
  return WriteText(dir / (std::string(kDeviceName) + ".qdf"), kDevice) &&
         WriteText(dir / "sample.hex", SampleFile());
}

struct Bench {
  Bench() {
    dir = fs::temp_directory_path() / "korvia-hex-bench";
    fs::create_directories(dir);
    if (!WriteSample(dir)) std::abort();
    ctx.ProgramDirectory = dir.string() + "/";
    ctx.selected.deviceBoxText = kDeviceName;
    if (!korvia::OpenDeviceFile(ctx, false)) std::abort();
    host.echo = true;
  }
  ~Bench() {
    std::error_code error;
    fs::remove_all(dir, error);
  }
  fs::path dir;
  korvia::testing::QuietHost host;
  korvia::AppContext ctx{host};
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

void BM_ReadHexFile(benchmark::State& state) {
  Bench& b = Shared();
  const std::string path = (b.dir / "sample.hex").string();
  for (auto _ : state) {
    if (!korvia::ReadHexFile(b.ctx, path)) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_ReadHexFile)->Unit(benchmark::kMillisecond);

void BM_WriteHexFile(benchmark::State& state) {
  Bench& b = Shared();
  if (!korvia::ReadHexFile(b.ctx, (b.dir / "sample.hex").string())) std::abort();
  const std::string out = (b.dir / "out.hex").string();
  for (auto _ : state) {
    if (!korvia::WriteHexFile(b.ctx, out, false, false)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(out)));
}
BENCHMARK(BM_WriteHexFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-sample") == 0) {
    if (WriteSample(argv[2])) return 0;
    std::fprintf(stderr, "hex_bench: cannot write into %s\n", argv[2]);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
