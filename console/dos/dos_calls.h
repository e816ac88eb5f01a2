// The few BIOS and DOS services the reader uses on a PC, each one interrupt call.
#pragma once

#include <cstdint>

namespace dos {

// ---- the adapter: the BIOS equipment word (int 11h), the video BIOS (int 10h) ----
// The initial video mode the equipment word names: bits 4-5, 11b for an 80x25 monochrome display.
bool equipment_is_monochrome();
inline constexpr std::uint8_t kMonochromeTextMode = 7;

// ---- video BIOS and text-mode video memory ----
void set_video_mode(std::uint8_t mode);
std::uint8_t video_mode();
void set_cursor(int row, int col);  // 0-based, page 0
void beep();
// One row of 80 cells (character in the low byte, attribute in the high one) into the text
// page at B800:0000.
void put_row(int row, const std::uint16_t* cells);
// Rows `from`..`from` + `count` - 1 of the text page copied to start at row `to`, in place
// (either way round).
void move_rows(int from, int to, int count);

// ---- DOS console input (int 21h), with DOS's own Ctrl-C check ----
// Standard input pointed at the console device (CON, opened by AH=3Dh and put on handle 0 by
// AH=46h) when it is a file or another device, so that the console input below reads the
// keyboard whatever the reader was started with (TUMBLDOC < NUL). False when DOS refused.
bool read_input_from_console();
// AH=0Bh and AH=08h, each of which makes DOS's break check.
bool key_waiting();
std::uint8_t read_key();

// ---- waiting ----
// Gives the time slice back to a multitasker or emulator that offers the DOS idle call
// (int 2Fh AX=1680h); false where none does.
bool release_time_slice();
// Halts until the next interrupt unless a key is already in the BIOS keyboard buffer; the look
// and the halt are one step, so a key that comes in between still wakes it.
void halt_until_interrupt();

// ---- files and the process ----
inline constexpr int kStdin = 0, kStdout = 1, kStderr = 2;
// The device information word of a handle (IOCTL AX=4400h); false when DOS refused.
bool device_info(int handle, std::uint16_t& info);
inline constexpr std::uint16_t kIsDevice = 0x80;
inline constexpr std::uint16_t kIsConsoleInput = 0x01;
inline constexpr std::uint16_t kIsConsoleOutput = 0x02;
// Bytes written, or -1 with DOS's error code in `error`.
int write(int handle, const char* data, int length, int& error);
// `line` to standard error, whatever came of it: the reader's one way to say why it stopped.
void write_error(const char* line);
[[noreturn]] void exit(int status);

}  // namespace dos
