// closed_port.h - a TCP port on 127.0.0.1 that is bound and never listened
// on while the object lives: a provider request to it is refused at once,
// and no other program can take the port meanwhile.
#pragma once

#include <string>

namespace testing_support {

class ClosedPort {
public:
    ClosedPort();  // throws when no port can be reserved
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    // "http://127.0.0.1:PORT".
    std::string url() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace testing_support
