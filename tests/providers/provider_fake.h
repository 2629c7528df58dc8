// provider_fake.h - a stand-in for the AzireVPN and Mullvad APIs on
// 127.0.0.1: it answers each path with the answer set for it, records
// every request, and can hold a request, cut an answer off or send an
// error page. Used by the tests in-process and by the provider-fake program.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace provider_fake {

struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // The head promises the whole body, half of it is sent, then the
    // connection closes: a transfer broken off midway.
    bool cut_off = false;
};

struct Request {
    std::string method;
    std::string path;
    std::string body;  // as it arrived
    std::vector<std::pair<std::string, std::string>> fields;  // the decoded form

    // The value of the first field of that name, "" when there is none.
    std::string field(const std::string &name) const;
    // "POST /wg/ account=... pubkey=...": the request as a log line.
    std::string line() const;
};

class ProviderFake {
public:
    // Listens on 127.0.0.1 on a port the system picks.
    ProviderFake();
    ~ProviderFake();
    ProviderFake(const ProviderFake &) = delete;
    ProviderFake &operator=(const ProviderFake &) = delete;

    bool listening() const { return listen_fd_ >= 0; }
    int port() const { return port_; }
    std::string base_url() const;

    // Paths without an answer get 404.
    void set_answer(const std::string &path, Answer answer);

    // Requests to the path wait until release(); wait_until_held() returns
    // true once one has arrived and waits.
    void hold(const std::string &path);
    bool wait_until_held(int timeout_ms);
    void release();

    std::vector<Request> requests() const;
    // Every request is also appended to this file as its line().
    void log_to(const std::string &path);

private:
    void serve();
    void handle(int connection);
    Answer answer_for(const Request &request);

    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
    std::string held_path_;
    bool holding_ = false;
    int waiting_ = 0;
    bool stopping_ = false;
    std::string log_path_;
};

} // namespace provider_fake
