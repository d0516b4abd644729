// hex-copy and checksum: HEX files read and written through the same reader and writer as the
// application, with questions answered by --yes or --no.
#include <cstdio>

#include "app/configuration.h"
#include "cli/verb.h"
#include "device/hex_file.h"
#include "device/memory_image.h"

namespace korvia::cli {
namespace {

// Exit 0 only when IN was read and OUT written completely.
int HexCopy(Session& session, const CliArgs& args) {
  if (const int failed = PrepareDevice(session, args, "hex-copy")) return failed;
  session.ctx.options.SaveDeviceID = args.Has("--save-device-id");
  const std::vector<std::string>& files = args.Args();
  if (!ReadHexFile(session.ctx, files[0])) return 1;
  FollowImageConfiguration(session.ctx);
  return WriteHexFile(session.ctx, files[1], true, args.Has("--rambler")) ? 0 : 1;
}

int Checksum(Session& session, const CliArgs& args) {
  if (const int failed = PrepareDevice(session, args, "checksum")) return failed;
  if (!ReadHexFile(session.ctx, args.Args().front())) return 1;
  FollowImageConfiguration(session.ctx);
  std::printf("0x%04X\n", static_cast<unsigned>(ComputeChecksum(session.ctx.selected.device,
                                                                session.ctx.selected.image)));
  return 0;
}

}  // namespace

const std::vector<Verb>& HexVerbs() {
  static const std::vector<Verb> verbs = {
      {"hex-copy",
       "hex-copy --device NAME IN OUT [--rambler] [--save-device-id] [--yes|--no] "
       "[--device-dir DIR]",
       {{"--device", "--device-dir"}, {"--rambler", "--save-device-id", "--yes", "--no"}, 2, 2},
       HexCopy},
      {"checksum",
       "checksum --device NAME FILE [--yes|--no] [--device-dir DIR]",
       {{"--device", "--device-dir"}, {"--yes", "--no"}, 1, 1},
       Checksum},
  };
  return verbs;
}

}  // namespace korvia::cli
