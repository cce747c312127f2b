/*
 * Joins the board's names and credits into one line of text and aborts unless the result has the
 * exact length, opening, ending, order and characters asked for, so changing a name in the lists
 * can stop the build of the art.
 */
#include "message.h"

#include <cctype>
#include <cstdio>

#include "art.h"
#include "board.h"

namespace art {

std::string make_message() {
    const std::string name = "Cobalt Lighthouse";
    std::string list;
    for (const std::string& a : AFFILIATIONS) list += a + ", ";
    list += HUB + ", " + OTHER_NET + ", Running " + SOFTWARE + ", Two Point One Gigs";
    const std::string tail = ", Sysop ... " + SYSOP + ", Co ... " + COSYSOP + ", Programming by " + CODER +
                             " ...Art by " + ARTIST + " ...";
    std::string msg = name + std::string(5, ' ') + list + tail + std::string(13, ' ');
    std::printf("message length: %zu\n", msg.size());
    check(msg.size() == 241, "message is 241 bytes");
    // The second half makes it exactly five spaces: a sixth would fail.
    check(msg.rfind(name + "     ", 0) == 0 && msg[name.size() + 5] != ' ',
          "message opens with the name and five spaces");
    check(msg.substr(msg.size() - 16) == "..." + std::string(13, ' '), "message ends with ... and 13 spaces");
    size_t p = msg.find(", Sysop ... " + SYSOP);
    size_t q = msg.find(", Co ... " + COSYSOP);
    size_t r = msg.find(", Programming by " + CODER);
    size_t t = msg.find(" ...Art by " + ARTIST + " ...");
    // npos is the largest size_t, so the rising chain together with t being found proves that all
    // four were found.
    check(p != std::string::npos && p < q && q < r && r < t && t != std::string::npos,
          "message credits in order");
    for (char ch : msg) {
        check(ch >= 0x20 && ch < 0x7F, "message is printable ASCII");
        check(ch != '+' && ch != '-', "no speed markers in the message");
        // This is why the disk size above is spelled out in words.
        check(!std::isdigit(static_cast<unsigned char>(ch)), "no digits in the message");
    }
    return msg;
}

}  // namespace art
