/*
 * Serves scripted HTTP answers from one thread that polls a wake pipe, the listening socket and
 * the open connections. Received bytes gather in a buffer per connection; TakeRequest cuts
 * complete requests off it, and each is recorded, passed to the handler and answered as the reply
 * says. The mutex guards requests_ and connections_, which tests read from other threads, while
 * the connection tables stay local to Run. The handler runs on the server's thread, so while it
 * blocks no other connection is served.
 */
#include "testsupport/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace qvtest {

namespace {

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// A backlog of 0: bound only, not listening.
int BindLoopback(int* port, int backlog) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port was left at 0, so bind lets the kernel choose a free one and getsockname reads back
  // which.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      (backlog > 0 && listen(fd, backlog) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a client that has gone away into an error return; otherwise SIGPIPE could
    // end the test program. A short send continues from done.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Takes one complete request off the front of `buffer`, if there is one.
bool TakeRequest(std::string* buffer, ScriptedRequest* request) {
  const size_t end = buffer->find("\r\n\r\n");
  if (end == std::string::npos) return false;
  ScriptedRequest parsed;
  // Keeps the last header's line ending, so the search for a line end in the loop below always
  // succeeds. For "GET / HTTP/1.1", "Host: a" and the empty line, end is 23 and head is 25
  // characters long.
  parsed.head = buffer->substr(0, end + 2);
  size_t line_end = parsed.head.find("\r\n");
  const std::string request_line = parsed.head.substr(0, line_end);
  const size_t first = request_line.find(' ');
  const size_t second = request_line.find(' ', first + 1);
  parsed.method = request_line.substr(0, first);
  parsed.target = request_line.substr(first + 1, second - first - 1);
  // A request line of just "GET /" has no second space: the target is then "/" and the version is
  // empty.
  parsed.version = second == std::string::npos ? "" : request_line.substr(second + 1);
  size_t position = line_end + 2;
  while (position < parsed.head.size()) {
    line_end = parsed.head.find("\r\n", position);
    const std::string line = parsed.head.substr(position, line_end - position);
    position = line_end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    parsed.headers.emplace_back(line.substr(0, colon), value);
  }
  // The leading zero makes a missing header parse as 0, and "12" becomes "012", still 12 in base
  // ten.
  const size_t length = std::stoul("0" + parsed.Header("Content-Length"));
  // The body is not all there yet. The buffer is left untouched, and parsing starts over when more
  // bytes have arrived.
  if (buffer->size() < end + 4 + length) return false;
  parsed.body = buffer->substr(end + 4, length);
  // Bytes after this request stay in the buffer as the start of the next one.
  buffer->erase(0, end + 4 + length);
  *request = std::move(parsed);
  return true;
}

}  // namespace

std::string ScriptedRequest::Header(const std::string& name) const {
  for (const auto& [header, value] : headers) {
    if (EqualsNoCase(header, name)) return value;
  }
  return std::string();
}

bool ScriptedRequest::HasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return EqualsNoCase(header.first, name); });
}

ScriptedServer::ScriptedServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = BindLoopback(&port_, 16);
  if (pipe(wake_) != 0) throw std::runtime_error("pipe");
  // Started last, since Run uses the listening socket and the wake pipe from its first round.
  thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
  const char byte = 0;
  if (write(wake_[1], &byte, 1) != 1) {
    // The thread still ends when the pipe closes below; nothing else to do.
  }
  // Joined before the descriptors are closed, so Run never polls a number that was closed or
  // reused. A handler still at work has to return first.
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  close(listen_fd_);
}

std::vector<ScriptedRequest> ScriptedServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int ScriptedServer::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

// Builds a complete answer with a matching length: "200 OK" with the body "hi" carries
// Content-Length: 2. Headers are passed without line endings.
std::string ScriptedServer::Answer(const std::string& status,
                                   const std::string& body,
                                   const std::vector<std::string>& headers) {
  std::string bytes = "HTTP/1.1 " + status + "\r\n";
  for (const std::string& header : headers)
    bytes += header + "\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return bytes + body;
}

void ScriptedServer::Run() {
  struct Connection {
    int id;
    std::string buffer;
  };
  std::map<int, Connection> open;
  std::vector<int> silent;
  for (;;) {
    // Rebuilt every round: entries 0 and 1 are fixed, and connections start at index 2.
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& [fd, connection] : open)
      fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      // A connection accepted here is first polled in the next round. Accepting before the loop
      // below also means that a number closed there cannot be taken over by a new connection
      // within the same round.
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ids start at 1 and follow the order of acceptance.
        open[fd] = Connection{++connections_, std::string()};
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      char chunk[65536];
      const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
      // Hang-ups and errors also set revents and end up here, through a zero or negative recv.
      if (n <= 0) {
        close(fd);
        open.erase(fd);
        continue;
      }
      Connection& connection = open[fd];
      connection.buffer.append(chunk, static_cast<size_t>(n));
      ScriptedRequest request;
      bool closed = false;
      // closed is tested first because connection refers into the map and dangles once its entry
      // is erased. The loop answers several requests that arrived together, in order.
      while (!closed && TakeRequest(&connection.buffer, &request)) {
        request.connection = connection.id;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Recorded before the handler runs, so a client that has its answer can rely on the
          // request being in Requests(). The lock is released by then, which lets the handler call
          // Requests() or Connections() itself.
          requests_.push_back(request);
        }
        const ScriptedReply reply = handler_(request);
        // Takes precedence over bytes and close. The socket is no longer polled but stays open
        // until the server ends, so the client sees neither data nor a hang-up.
        if (reply.silent) {
          silent.push_back(fd);
          open.erase(fd);
          closed = true;
          break;
        }
        WriteAll(fd, reply.bytes);
        if (reply.close) {
          close(fd);
          open.erase(fd);
          closed = true;
        }
      }
    }
  }
  for (const auto& [fd, connection] : open)
    close(fd);
  for (int fd : silent)
    close(fd);
}

SilentListener::SilentListener() {
  fd_ = BindLoopback(&port_, 8);
}

SilentListener::~SilentListener() {
  close(fd_);
}

int ClosedPort() {
  // Bound but never listening: a connection there is refused. Never closed,
  // as a port set free could be taken at once by another test's server.
  int port = 0;
  // The returned descriptor is dropped on purpose. Each call holds one more port and descriptor
  // until the process exits.
  BindLoopback(&port, 0);
  return port;
}

}  // namespace qvtest
