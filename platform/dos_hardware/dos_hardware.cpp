// dos.h on the machine itself: the VGA's ports, the BIOS and DOS. start.S has
// put DS and ES in unreal mode with the image's base, so a linear address A
// is the pointer A - ds_base (wrapping below the image), and 32-bit offsets
// reach everything under 4 GiB.
#include <cstddef>
#include <cstdint>
#include <new>

#include "dos.h"
#include "intro.h"

extern "C" {
// Set by start.S: the image's linear base (CS * 16).
extern std::uint32_t ds_base;
[[noreturn]] void dos_start();
}

namespace {

constexpr std::uint32_t video_memory = 0xA0000;
constexpr std::uint32_t text_memory = 0xB8000;
constexpr std::size_t text_screen_size = 2 * text_columns * text_rows;

template <typename T>
T* at_linear(std::uint32_t address) {
    return reinterpret_cast<T*>(address - ds_base);
}

std::uint8_t in_port(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void out_port(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

// The BIOS and DOS keep to the 16-bit registers as a rule, but not every one
// does: every general register counts as changed, BP is kept on the stack.
struct registers {
    std::uint32_t ax = 0, bx = 0, cx = 0, dx = 0;
};

template <int vector>
registers call_interrupt(registers r) {
    asm volatile("push %%ebp\n\tint %4\n\tpop %%ebp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 : "i"(vector)
                 : "esi", "edi", "cc", "memory");
    return r;
}

// INT 21h with ES set (AH=49h takes the block's segment there).
registers call_dos_with_es(registers r, std::uint16_t es) {
    std::uint32_t segment = es;
    asm volatile("push %%ebp\n\tpushl %%es\n\tmov %w4, %%es\n\tint $0x21\n\tpopl %%es\n\tpop %%ebp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(segment)
                 :
                 : "edi", "cc", "memory");
    return r;
}

// INT 21h that reports failure in the carry flag.
bool call_dos_carry(registers& r) {
    std::uint8_t carry;
    asm volatile("push %%ebp\n\tint $0x21\n\tpop %%ebp\n\tsetc %4"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=qm"(carry)
                 :
                 : "esi", "edi", "cc", "memory");
    return carry != 0;
}

// One byte to standard error (handle 2): messages stay on the screen when
// standard output is redirected. DOS reads the byte at DS:DX, so it is
// copied to the stack, which lies below 64 KiB.
void error_character(char c) {
    volatile char byte = c;
    call_interrupt<0x21>({.ax = 0x4000, .bx = 2, .cx = 1, .dx = reinterpret_cast<std::uint32_t>(&byte)});
}

void error_text(std::string_view text) {
    for (const char c : text) {
        if (c == '\n') error_character('\r');
        error_character(c);
    }
}

// The keyboard is the BIOS's alone (INT 16h): standard input may be a file
// or NUL. A BIOS that knows the enhanced keyboard (0040:0096 bit 4) has the
// calls 10h and 11h, which also report F11, F12, Ctrl+Up, Ctrl+Tab and the
// other keys only that keyboard has; 00h and 01h drop those.
std::uint8_t keyboard_read = 0x00;  // AH of the read call; the check is the next
std::uint8_t pending_scan_code = 0;
bool scan_code_pending = false;

void choose_keyboard_calls() {
    constexpr std::uint32_t keyboard_flags_3 = 0x496;
    if ((*at_linear<volatile std::uint8_t>(keyboard_flags_3) & 0x10) != 0) keyboard_read = 0x10;
}

// The display adapter: INT 10h AX=1A00h answers AL=1Ah where the BIOS has
// the call, the active display's code in BL (07h, 08h: a VGA).
bool has_vga() {
    const registers r = call_interrupt<0x10>({.ax = 0x1A00});
    const std::uint32_t display = r.bx & 0xFF;
    return (r.ax & 0xFF) == 0x1A && (display == 0x07 || display == 0x08);
}

// The heap: DOS memory blocks, one per allocation. The image asks for no more
// than it needs (the header's maximum allocation is its minimum), so the rest
// of conventional memory is DOS's to give.
void* dos_allocate(std::size_t size) {
    const std::uint32_t paragraphs = (static_cast<std::uint32_t>(size) + 15) / 16;
    if (size == 0 || paragraphs > 0xFFFF) return nullptr;
    registers r{.ax = 0x4800, .bx = paragraphs};
    if (call_dos_carry(r)) return nullptr;
    return at_linear<void>((r.ax & 0xFFFF) << 4);
}

void dos_free(void* block) {
    if (!block) return;
    const std::uint32_t linear = reinterpret_cast<std::uint32_t>(block) + ds_base;
    call_dos_with_es({.ax = 0x4900}, static_cast<std::uint16_t>(linear >> 4));
}

}  // namespace

namespace std {
const nothrow_t nothrow{};
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return dos_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return dos_allocate(size); }
void operator delete(void* block) noexcept { dos_free(block); }
void operator delete[](void* block) noexcept { dos_free(block); }
void operator delete(void* block, std::size_t) noexcept { dos_free(block); }
void operator delete[](void* block, std::size_t) noexcept { dos_free(block); }

// Always through the BIOS, even for the mode in force: setting it clears the
// screen and loads the default colours (a program before this one may have
// left mode 13h with a picture).
void set_video_mode(int mode) { call_interrupt<0x10>({.ax = static_cast<std::uint32_t>(mode & 0xFF)}); }

std::span<const std::uint8_t, framebuffer_size> framebuffer() {
    return std::span<const std::uint8_t, framebuffer_size>(at_linear<const std::uint8_t>(video_memory),
                                                           framebuffer_size);
}

void framebuffer_write(std::size_t offset, std::span<const std::uint8_t> bytes) {
    if (offset >= framebuffer_size) return;
    const std::size_t count =
        bytes.size() < framebuffer_size - offset ? bytes.size() : framebuffer_size - offset;
    __builtin_memcpy(at_linear<std::uint8_t>(video_memory) + offset, bytes.data(), count);
}

void dac_write_index(std::uint8_t index) { out_port(0x3C8, index); }

void dac_write_data(std::uint8_t value) { out_port(0x3C9, value); }

void wait_vertical_retrace() {
    while ((in_port(0x3DA) & 0x08) == 0) {
    }
}

std::span<std::uint8_t> text_cells() { return {at_linear<std::uint8_t>(text_memory), text_screen_size}; }

void set_cursor(int column, int row) {
    call_interrupt<0x10>({.ax = 0x0200,
                          .bx = 0,
                          .dx = static_cast<std::uint32_t>(((row - 1) & 0xFF) << 8 | ((column - 1) & 0xFF))});
}

bool key_waiting() {
    if (scan_code_pending) return true;
    std::uint8_t waiting;
    std::uint32_t ax = static_cast<std::uint32_t>(keyboard_read + 1) << 8;
    asm volatile("push %%ebp\n\tint $0x16\n\tpop %%ebp\n\tsetnz %1"
                 : "+a"(ax), "=qm"(waiting)
                 :
                 : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
    return waiting != 0;
}

// A keystroke without a character (AL 00h, or E0h for the enhanced
// keyboard's grey keys) is given as 0, then its scan code.
std::uint8_t read_key() {
    if (scan_code_pending) {
        scan_code_pending = false;
        return pending_scan_code;
    }
    const std::uint32_t key = call_interrupt<0x16>({.ax = static_cast<std::uint32_t>(keyboard_read) << 8}).ax;
    const auto character = static_cast<std::uint8_t>(key & 0xFF);
    const auto scan_code = static_cast<std::uint8_t>(key >> 8 & 0xFF);
    if (character != 0 && !(character == 0xE0 && scan_code != 0)) return character;
    pending_scan_code = scan_code;
    scan_code_pending = true;
    return 0;
}

void print_text(std::string_view text) { error_text(text); }

void exit_program(int status) {
    call_interrupt<0x21>({.ax = 0x4C00u | static_cast<std::uint8_t>(status)});
    __builtin_unreachable();
}

// start.S calls this on the program's own stack, the data unpacked.
void dos_start() {
    if (!has_vga()) {
        error_text("This program needs a VGA.\n");
        exit_program(1);
    }
    choose_keyboard_calls();
    exit_program(run_intro());
}
