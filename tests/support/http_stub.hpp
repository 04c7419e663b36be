// A small HTTP/1.1 server on 127.0.0.1 for tests of outside services: fixed answers by path,
// with or without a content length, and the request lines it received.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vask::testing {

// Serves canned replies from a background thread, one connection at a time and one request on
// each. `serve` reads the request head, notes its first line in `requests_`, looks the path up in
// `answers_` and closes the connection after the reply. Both containers are shared with the test's
// thread under `mutex_`, so answers can be set or replaced while the server runs.
struct StubAnswer {
  int status = 200;
  std::string body;
  bool content_length = true;  // without it the body ends with the connection
  std::string headers;         // further header lines, each ending in CR LF
};

class HttpStub {
 public:
  HttpStub() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, so the kernel picks a free one, which getsockname reads back for `url`.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpStub() {
    // Set before the shutdown, which wakes a thread blocked in accept4; the join below waits for
    // `serve` to return.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void answer(const std::string& path, StubAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      const auto first_space = request.find(' ');
      const auto second_space = request.find(' ', first_space + 1);
      // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so substr(4, 6) gives "/a?b=1": a
      // query is part of the key in `answers_`.
      const std::string path = first_space == std::string::npos ? "" : request.substr(first_space + 1, second_space - first_space - 1);
      StubAnswer answer{404, "not here"};
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request.substr(0, request.find("\r\n")));
        // Copied under the lock, so that a slow send doesn't hold up `answer` or `requests`.
        if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
      }
      std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Stub\r\nConnection: close\r\n";
      if (answer.content_length) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
      head += answer.headers + "\r\n";
      const std::string out = head + answer.body;
      // send may take only part of the bytes. MSG_NOSIGNAL makes a client that has gone an error
      // return instead of a SIGPIPE.
      for (std::size_t sent = 0; sent < out.size();) {
        const ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(client, SHUT_WR);
      ::close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, StubAnswer> answers_;
  std::vector<std::string> requests_;
};

}  // namespace vask::testing
