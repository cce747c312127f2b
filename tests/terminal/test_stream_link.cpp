// The link to a caller over a stream: a socket pair whose other end this
// test holds, as a board holds its caller's connection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "pacer.h"
#include "readable.h"
#include "stream_link.h"
#include "wait_for.h"

namespace {

using namespace platform::term;
using namespace std::chrono_literals;
using namespace std::string_view_literals;

struct socket_pair {
    int door = -1, caller = -1;
    socket_pair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) door = fds[0], caller = fds[1];
    }
    ~socket_pair() {
        if (door >= 0) close(door);
        if (caller >= 0) close(caller);
    }
    void hang_up() {
        close(caller);
        caller = -1;
    }
};

using test_support::read_available;

void send_text(int fd, std::string_view text) {
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

stream_link_options on(const socket_pair& s, bool telnet, std::int64_t rate = 0) {
    return {.input_fd = s.door,
            .output_fd = s.door,
            .telnet = telnet,
            .bytes_per_second = rate,
            .columns = 80,
            .rows = 25};
}

TEST(StreamLink, NeverSendsFFAndCountsWhatItSent) {
    socket_pair s;
    stream_link link(on(s, true));
    ASSERT_TRUE(
        link.write_all("a\xFF"
                       "b\xFF\xFF"));
    EXPECT_EQ(read_available(s.caller), "a b  ");
    EXPECT_EQ(link.bytes_sent(), 5u);
}

TEST(StreamLink, TelnetCommandsAreNotKeysAndNawsIsTheSize) {
    socket_pair s;
    stream_link link(on(s, true));
    // IAC WILL NAWS, IAC SB NAWS 0 100 0 40 IAC SE, then "x", IAC DO ECHO, "y".
    send_text(s.caller, "\xFF\xFB\x1F\xFF\xFA\x1F\x00\x64\x00\x28\xFF\xF0x\xFF\xFD\x01y"sv);
    std::uint8_t keys[16];
    std::string got;
    while (got.size() < 2) {
        const int n = link.read(keys, 1000);
        ASSERT_GT(n, 0);
        got.append(reinterpret_cast<char*>(keys), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "xy");
    int columns = 0, rows = 0;
    EXPECT_TRUE(link.size_changed());
    ASSERT_TRUE(link.size(columns, rows));
    EXPECT_EQ(columns, 100);
    EXPECT_EQ(rows, 40);
    EXPECT_FALSE(link.size_changed()) << "told once";
}

TEST(StreamLink, WithoutTelnetEveryByteIsAKey) {
    socket_pair s;
    stream_link link(on(s, false));
    send_text(s.caller, "\xFF\xFB\x1F");
    std::uint8_t keys[16];
    std::string got;
    while (got.size() < 3) {
        const int n = link.read(keys, 1000);
        ASSERT_GT(n, 0);
        got.append(reinterpret_cast<char*>(keys), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "\xFF\xFB\x1F");
}

TEST(StreamLink, ReadyOnlyOnceTheLastBytesHaveLeft) {
    socket_pair s;
    stream_link link(on(s, true));
    EXPECT_EQ(link.output_ready(), link_state::ready);
    ASSERT_TRUE(link.write_all(std::string(1000, 'x')));
    EXPECT_EQ(link.output_ready(), link_state::not_yet) << "the caller has not read them yet";
    read_available(s.caller);
    EXPECT_TRUE(test_support::wait_for([&] { return link.output_ready() == link_state::ready; }, 2s));
}

TEST(StreamLink, KeepsWithinTheBytesASecondTheLinkCarries) {
    socket_pair s;
    // 1,000 bytes a second: after 4,096 saved up, a 4,000-byte write takes
    // the link about 4 seconds to carry.
    stream_link link(on(s, true, 1000));
    ASSERT_TRUE(link.write_all(std::string(8000, 'x')));
    read_available(s.caller);
    EXPECT_EQ(link.output_ready(), link_state::not_yet) << "over the link's budget";
    std::thread reader([&] { read_available(s.caller); });
    reader.join();
    // Not a timing assertion: ready comes, later, once the budget refills.
    EXPECT_TRUE(test_support::wait_for([&] { return link.output_ready() == link_state::ready; }, 20s));
}

TEST(StreamLink, ACallerWhoHangsUpIsGone) {
    struct hang_up_case {
        const char* what;
        bool by_writing;
    };
    for (const hang_up_case k : {hang_up_case{"reading", false}, hang_up_case{"writing", true}}) {
        SCOPED_TRACE(k.what);
        socket_pair s;
        stream_link link(on(s, true));
        s.hang_up();
        if (k.by_writing) {
            // No SIGPIPE: the write fails and says so.
            EXPECT_FALSE(link.write_all("hello"));
            EXPECT_EQ(link.output_ready(), link_state::gone);
        } else {
            EXPECT_EQ(link.input_ready(), link_state::gone);
            std::uint8_t keys[4];
            EXPECT_EQ(link.read(keys, 100), -1);
        }
        EXPECT_TRUE(link.gone());
    }
}

TEST(StreamLink, WhatTheCallerTypedIsThrownAwayWhenGivenBack) {
    socket_pair s;
    stream_link link(on(s, true));
    ASSERT_TRUE(link.take());
    link.show_graphics(true);
    send_text(s.caller, "x");
    EXPECT_TRUE(test_support::wait_for([&] { return link.input_ready() == link_state::ready; }, 2s));
    send_text(s.caller, "\x1b[A");
    link.give_back();
    EXPECT_NE(read_available(s.caller).find("\x1b[?25h"), std::string::npos) << "the cursor shown again";
    // Whatever the board reads next is its own caller's, not the door's key.
    send_text(s.caller, "z");
    char next = 0;
    ASSERT_EQ(read(s.door, &next, 1), 1);
    EXPECT_EQ(next, 'z');
}

TEST(StreamLink, AsksTheTerminalAndKeepsTheKeysTypedMeanwhile) {
    socket_pair s;
    stream_link link(on(s, true));
    std::thread caller([&] {
        std::string asked;
        while (asked.find("\x1b[c") == std::string::npos) {
            pollfd p{s.caller, POLLIN, 5000};
            if (poll(&p, 1, 5000) != 1) return;
            asked += read_available(s.caller);
        }
        // A UTF-8 terminal of 132 x 50 answering as xterm does, a key among the answers.
        send_text(s.caller, "\x1b[1;2Rk\x1b[50;132R\x1b[8;50;132t\x1b[?62;22c");
    });
    terminal_answers answers;
    ASSERT_TRUE(link.ask(5000, answers));
    caller.join();
    EXPECT_EQ(answers.utf8, true);
    EXPECT_TRUE(answers.xterm_like);
    int columns = 0, rows = 0;
    ASSERT_TRUE(link.size(columns, rows));
    EXPECT_EQ(columns, 132);
    EXPECT_EQ(rows, 50);
    std::uint8_t key = 0;
    ASSERT_EQ(link.read({&key, 1}, 100), 1);
    EXPECT_EQ(key, 'k');
}

TEST(StreamLink, ATerminalThatDoesNotAnswerLeavesTheDefaults) {
    socket_pair s;
    stream_link link(on(s, true));
    terminal_answers answers;
    ASSERT_TRUE(link.ask(50, answers));
    EXPECT_FALSE(answers.device_attributes);
    EXPECT_FALSE(answers.utf8.has_value());
    int columns = 0, rows = 0;
    ASSERT_TRUE(link.size(columns, rows));
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(rows, 25);
    EXPECT_EQ(read_available(s.caller).find('\xFF'), std::string::npos);
}

}  // namespace
