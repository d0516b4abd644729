/* The port-I/O library's entry points and how the program finds them.
 *
 * The program loads the library by file name from its own directory and reaches its functions by
 * ordinal, not by name. The library exports one C function,
 *
 *     KorviaPortioEntry korvia_portio_ordinal(int ordinal);
 *
 * which returns the entry point of an ordinal, or a null pointer for an ordinal it does not have.
 * Optionally it exports
 *
 *     uint32_t korvia_portio_load_status(void);
 *
 * which the program calls right after loading: a non-zero result is the library's refusal to be
 * used (one of its 0xFFFF00xx codes), and the program unloads it and reports that code.
 *
 * Ordinals used (all with the C calling convention):
 *   3  uintptr_t open_driver(void)                   driver handle, 0 = failure
 *  10  int close_driver(uintptr_t handle)             result ignored
 *   4  int open_port(int port, int mode)              port 1, 2 or 4 (LPT1-LPT3), mode 0;
 *                                                     low byte non-zero = success;
 *                                                     KORVIA_PORTIO_PORT_BUSY = the port is
 *                                                     there but another program holds it
 *   1  int close_port(void)                           low byte is the result
 *  12  void write_register(uint16_t reg, uint8_t v)   0 = data, 2 = control
 *   8  void read_register(uint16_t reg, uint8_t* v)   0 = data, 1 = status, 2 = control;
 *                                                     *v is left alone on failure
 * The program also looks up 2, 5, 7, 9, 11 and 13 and never calls them.
 */
#ifndef KORVIA_PORTIO_H
#define KORVIA_PORTIO_H

#include <stdint.h>

#define KORVIA_PORTIO_FILE_NAME "libkorvia-portio.so"
#define KORVIA_PORTIO_ORDINAL_SYMBOL "korvia_portio_ordinal"
#define KORVIA_PORTIO_LOAD_STATUS_SYMBOL "korvia_portio_load_status"

/* The whole result of an open_port that found the port held by another program (low byte 0:
 * not opened). */
#define KORVIA_PORTIO_PORT_BUSY 0x42555300

enum KorviaPortioOrdinal {
  KORVIA_PORTIO_CLOSE_PORT = 1,
  KORVIA_PORTIO_OPEN_DRIVER = 3,
  KORVIA_PORTIO_OPEN_PORT = 4,
  KORVIA_PORTIO_READ_REGISTER = 8,
  KORVIA_PORTIO_CLOSE_DRIVER = 10,
  KORVIA_PORTIO_WRITE_REGISTER = 12,
};

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*KorviaPortioEntry)(void);
typedef KorviaPortioEntry (*KorviaPortioOrdinalFn)(int ordinal);
typedef uint32_t (*KorviaPortioLoadStatusFn)(void);

typedef uintptr_t (*KorviaPortioOpenDriverFn)(void);
typedef int (*KorviaPortioCloseDriverFn)(uintptr_t handle);
typedef int (*KorviaPortioOpenPortFn)(int port, int mode);
typedef int (*KorviaPortioClosePortFn)(void);
typedef void (*KorviaPortioWriteRegisterFn)(uint16_t reg, uint8_t value);
typedef void (*KorviaPortioReadRegisterFn)(uint16_t reg, uint8_t* value);

#ifdef __cplusplus
}
#endif

#endif
