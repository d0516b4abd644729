// Any baud rate on a Linux tty: the kernel's termios2 interface, which <termios.h> cannot be
// included together with, so it lives in a file of its own.
#pragma once

namespace korvia {

// Sets input and output rate to `rate` baud as a free rate (not one of the B* codes).
bool SetTtyRate(int fd, int rate);
// The tty's output rate in baud; -1 when it cannot be read. On a pseudo-terminal master this
// reads the slave's settings.
int TtyRate(int fd);

}  // namespace korvia
