// The bracket every programming command runs inside: settle and open the port, connect, and
// afterwards release it all and enable the windows again.
#pragma once

namespace korvia {

struct AppContext;

// Settles the port (automatic detection when Auto is on and no port is chosen yet), checks the
// matching menu item and opens the link.
bool CheckProgrammerPort(AppContext& ctx, bool showMessages);

bool BeginOperation(AppContext& ctx);
void EndOperation(AppContext& ctx);

}  // namespace korvia
