// Run in Bochs after the DOS program's unreal-mode set-up (bochs_boot.S):
// copies, fills and moves of more than 64 KiB through the program's own
// memcpy, memset and memmove, with source and destination beyond the first
// 64 KiB of the segment, checked byte by byte; the verdict to port E9h.
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
extern std::uint32_t ds_base;
void big_copy_check();
}

namespace {

constexpr std::uint32_t block = 100000;

std::uint8_t* at_linear(std::uint32_t address) { return reinterpret_cast<std::uint8_t*>(address - ds_base); }

void print(const char* text) {
    for (; *text; ++text) asm volatile("outb %0, $0xE9" : : "a"(*text));
}

std::uint8_t pattern(std::uint32_t i) { return static_cast<std::uint8_t>(i * 7u + (i >> 9)); }

bool holds_pattern(const std::uint8_t* bytes, std::uint32_t shift) {
    for (std::uint32_t i = 0; i < block; ++i)
        if (bytes[i] != pattern(i + shift)) return false;
    return true;
}

}  // namespace

void big_copy_check() {
    std::uint8_t* source = at_linear(0x30000);
    std::uint8_t* target = at_linear(0x50000);
    for (std::uint32_t i = 0; i < block + 16; ++i) source[i] = pattern(i);

    std::memset(target, 0xA5, block);
    bool filled = true;
    for (std::uint32_t i = 0; i < block; ++i) filled &= target[i] == 0xA5;
    std::memcpy(target, source, block);
    const bool copied = holds_pattern(target, 0);
    // Overlapping moves both ways, by less than the block.
    std::memmove(target + 3, target, block);
    const bool moved_up = holds_pattern(target + 3, 0);
    std::memmove(target, target + 3, block);
    const bool moved_down = holds_pattern(target, 0);

    if (filled && copied && moved_up && moved_down)
        print("big copies: ok\n");
    else
        print(!filled   ? "big copies: memset wrong\n"
              : !copied ? "big copies: memcpy wrong\n"
                        : "big copies: memmove wrong\n");
}
