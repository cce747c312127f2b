/*
 * Keeps one picture stored in the terminal under a fixed image id and lets the terminal scale it,
 * so all the data sent is in source pixels. After a reset, draw clears the screen, transmits the
 * picture and places it; later calls only overwrite parts of its frame through edit_frame. Both
 * ways end in send, which writes the base64 chunks. rgb_ and packed_ are scratch buffers shared by
 * these steps, each overwritten by the next box.
 */
#include "kitty_encoder.h"

#include <cstring>

namespace platform::term {

namespace {

constexpr std::size_t chunk_bytes = 4096;  // base64 bytes a chunk, as the protocol allows

}  // namespace

void kitty_encoder::reset(const layout& at) {
    place_ = fit_pixel_picture(at, options_.cell_width, options_.cell_height, true);
    drawn_ = false;
}

std::string kitty_encoder::on_leaving() const {
    return "\x1b_Ga=d,d=I,i=" + std::to_string(options_.image_id) + ",q=2\x1b\\";
}

// The result stays in packed_ until the next call. On false its content must not be used: there
// may be no deflater, or the stream failed or came out no smaller.
bool kitty_encoder::pack(std::span<const std::uint8_t> data) {
    return options_.deflate && options_.deflate(data, packed_) && packed_.size() < data.size();
}

void kitty_encoder::command(const std::string& keys, std::span<const std::uint8_t> data, std::string& out) {
    send(keys, data, pack(data), out);
}

void kitty_encoder::send(const std::string& keys, std::span<const std::uint8_t> data, bool compressed,
                         std::string& out) {
    const std::span<const std::uint8_t> payload = compressed ? std::span<const std::uint8_t>(packed_) : data;
    std::string encoded;
    append_base64(payload, encoded);
    // The at == 0 case lets an empty payload still go out as one command. 10000 base64 characters
    // make chunks of 4096, 4096 and 1808, and only the first carries the keys.
    for (std::size_t at = 0; at < encoded.size() || at == 0; at += chunk_bytes) {
        const bool last = at + chunk_bytes >= encoded.size();
        out += "\x1b_G";
        if (at == 0) {
            out += keys;
            if (compressed) out += ",o=z";
            out += ',';
        }
        out += last ? "m=0;" : "m=1;";
        // append stops at the end of the string, so the last chunk may be shorter.
        out.append(encoded, at, chunk_bytes);
        out += "\x1b\\";
        if (last) break;
    }
}

void kitty_encoder::edit_frame(std::span<const std::uint8_t, framebuffer_size> pixels,
                               std::span<const std::uint8_t, dac_size> dac, const pixel_box& b,
                               std::string& out) {
    // One chunk a command: kitty (0.26) took the later chunks of a frame
    // edit for a new picture of the box's size, shown over the placement.
    // A box whose payload would take more is written in two halves of its
    // rows.
    box_rgb(pixels, dac, b, rgb_);
    // Packed here and not through command, because the size decides whether to split; send then
    // uses the same packed_.
    const bool compressed = pack(rgb_);
    const std::size_t payload = compressed ? packed_.size() : rgb_.size();
    // Base64 makes 4 characters of every 3 bytes begun, so 3072 bytes just fit and 3073 need 4100.
    // A full row of 320 pixels is 960 bytes, or 1280 characters, so splitting down to single rows
    // is enough.
    if ((payload + 2) / 3 * 4 > chunk_bytes && b.h > 1) {
        // An odd height leaves the larger half below: 25 rows become 12 and 13. Each half refills
        // rgb_ and packed_, so nothing here may use them afterwards.
        const int top = b.h / 2;
        edit_frame(pixels, dac, {.x = b.x, .y = b.y, .w = b.w, .h = top}, out);
        edit_frame(pixels, dac, {.x = b.x, .y = b.y + top, .w = b.w, .h = b.h - top}, out);
        return;
    }
    send("a=f,i=" + std::to_string(options_.image_id) + ",r=1,x=" + std::to_string(b.x) + ",y=" +
             std::to_string(b.y) + ",s=" + std::to_string(b.w) + ",v=" + std::to_string(b.h) + ",f=24,q=2",
         rgb_, compressed, out);
}

bool kitty_encoder::draw(std::span<const std::uint8_t, framebuffer_size> pixels,
                         std::span<const std::uint8_t, dac_size> dac, std::string& out) {
    const std::string id = std::to_string(options_.image_id);
    const pixel_box& p = place_.picture;
    if (p.empty()) return false;
    if (!drawn_) {
        // The screen cleared (margins black), the picture sent whole and put
        // over its cells; the cursor stays where it was put.
        out += "\x1b[0;40m\x1b[2J\x1b[0m";
        // Removes any picture an earlier layout left under this id before it is sent anew.
        out += "\x1b_Ga=d,d=I,i=" + id + ",q=2\x1b\\";
        box_rgb(pixels, dac, {.x = 0, .y = 0, .w = screen_width, .h = screen_height}, rgb_);
        command("a=t,i=" + id + ",f=24,s=320,v=200,q=2", rgb_, out);
        out += "\x1b[" + std::to_string(p.y / place_.cell_height + 1) + ';' +
               std::to_string(p.x / place_.cell_width + 1) + 'H';
        // The placement's size is in cells: a picture 640 pixels wide over cells of 8 takes c=80.
        out += "\x1b_Ga=p,i=" + id + ",p=1,c=" + std::to_string(p.w / place_.cell_width) +
               ",r=" + std::to_string(p.h / place_.cell_height) + ",C=1,q=2\x1b\\";
    } else if (std::memcmp(dac.data(), last_dac_.data(), dac_size) != 0) {
        // The stored frame holds RGB and not indices, so new colours mean sending every pixel. The
        // placement stays as it is.
        edit_frame(pixels, dac, {.x = 0, .y = 0, .w = screen_width, .h = screen_height}, out);
    } else {
        const std::vector<pixel_box> boxes = changed_boxes(pixels, last_pixels_);
        if (boxes.empty()) return false;
        for (const pixel_box& b : boxes) edit_frame(pixels, dac, b, out);
    }
    std::memcpy(last_pixels_.data(), pixels.data(), framebuffer_size);
    std::memcpy(last_dac_.data(), dac.data(), dac_size);
    drawn_ = true;
    return true;
}

}  // namespace platform::term
