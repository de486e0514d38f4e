// Waiter-key reader simulator for the demo. Opens a pseudo-terminal, links
// it under a fixed path (the stand-in's demo branch reads from there) and
// sends a telegram for every line typed on standard input:
//   1234      inserts key 1234   (sends "1234OUT")
//   (empty)   pulls the key      (sends "OUT")
//
//   velquarin-waiter-key-sim [--link /tmp/velquarin-waiter-key]
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    std::string link = "/tmp/velquarin-waiter-key";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--link") == 0)
            link = argv[i + 1];

    int master = -1;
    int slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    // The reader opens the device itself; keeping our slave handle open
    // keeps the device alive between its openings.
    ::unlink(link.c_str());
    if (::symlink(name, link.c_str()) != 0) {
        std::perror("symlink");
        return 1;
    }
    std::printf("[WaiterKeySim] reader at %s (linked as %s)\n", name, link.c_str());
    std::printf("[WaiterKeySim] type a key id and Enter to insert it, an empty line to pull it\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        const std::string telegram = line + "OUT\r\n";
        if (::write(master, telegram.data(), telegram.size()) < 0) {
            std::perror("write");
            break;
        }
        std::printf("[WaiterKeySim] %s\n", line.empty() ? "key pulled" : ("key " + line + " inserted").c_str());
        std::fflush(stdout);
    }
    ::unlink(link.c_str());
    ::close(slave);
    ::close(master);
    return 0;
}
