// hex-copy and checksum: HEX files read and written through the same reader and writer as the
// application, with questions answered by --yes or --no.
#include <cstdio>

#include "app/configuration.h"
#include "app/messages.h"
#include "cli/verb.h"
#include "device/hex_file.h"
#include "device/memory_image.h"

namespace korvia::cli {
namespace {

// Done only when IN was read and OUT written completely. The configuration words pass through
// the device's settings on the way, as File > Open does.
void HexCopy(Session& session, const CliArgs& args, Result& result) {
  if (!PrepareDevice(session, args, result)) return;
  session.ctx.options.SaveDeviceID = args.Has("--save-device-id");
  const std::vector<std::string>& files = args.Args();
  result.data["input"] = files[0];
  result.data["output"] = files[1];
  if (!ReadHexFile(session.ctx, files[0])) return;
  FollowImageConfiguration(session.ctx);
  result.ok = WriteHexFile(session.ctx, files[1], true, args.Has("--rambler"));
}

void Checksum(Session& session, const CliArgs& args, Result& result) {
  if (!PrepareDevice(session, args, result)) return;
  result.data["input"] = args.Args().front();
  if (!ReadHexFile(session.ctx, args.Args().front())) return;
  FollowImageConfiguration(session.ctx);
  const uint16_t sum = ComputeChecksum(session.ctx.selected.device, session.ctx.selected.image);
  result.ok = true;
  result.data["checksum"] = sum;
  result.text = Format("0x%04X", static_cast<unsigned>(sum));
}

}  // namespace

const std::vector<Verb>& HexVerbs() {
  static const std::vector<Verb> verbs = {
      {"hex-copy",
       "hex-copy --device NAME IN OUT [--rambler] [--save-device-id] [--yes|--no] "
       "[--device-dir DIR] [--json]",
       "  Reads IN and writes the device's regions to OUT as the application's File > Open and\n"
       "  Save As do (--rambler: Save For Rambler As). Questions (a checksum error, an OUT that\n"
       "  exists) are answered by --yes or --no, default no. --json: device, input, output.\n",
       {{"--device", "--device-dir"},
        {"--rambler", "--save-device-id", "--yes", "--no", "--json"},
        2,
        2},
       HexCopy},
      {"checksum",
       "checksum --device NAME FILE [--yes|--no] [--device-dir DIR] [--json]",
       "  The checksum of FILE over the device's regions, as 0xNNNN. --json: device, input,\n"
       "  checksum (a number).\n",
       {{"--device", "--device-dir"}, {"--yes", "--no", "--json"}, 1, 1},
       Checksum},
  };
  return verbs;
}

}  // namespace korvia::cli
