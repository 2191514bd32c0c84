#pragma once

// A raw loopback TCP server for the fetch tests: it records the exact bytes a
// client sends and answers with whatever bytes a test scripts, one thread per
// connection, so answers can be stalled, cut or reordered.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vendrix::testing {

class TPeer {
public:
    explicit TPeer(int fd) : FFd(fd) {}

    // Reads up to the empty line that ends a request head.
    const std::string& ReadRequest() {
        while (FReceived.find("\r\n\r\n") == std::string::npos && Receive()) {
        }
        return FReceived;
    }
    // The request line's target, e.g. "/router/rest?a=1".
    std::string Target() const {
        const auto first = FReceived.find(' ');
        const auto second = FReceived.find(' ', first + 1);
        return first == std::string::npos ? std::string()
                                          : FReceived.substr(first + 1, second - first - 1);
    }
    void Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }
    // Keeps reading until the client closes, so everything it sent is recorded.
    void DrainUntilClosed() {
        while (Receive()) {
        }
    }
    // Waits for the next bytes the client sends; false once it has closed.
    bool ReadMore() { return Receive(); }
    const std::string& Received() const { return FReceived; }

private:
    bool Receive() {
        char buffer[4096];
        const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        FReceived.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int FFd;
    std::string FReceived;
};

class TScriptedServer {
public:
    // Runs on the connection's own thread; the connection closes when it returns.
    using THandler = std::function<void(TPeer&)>;

    explicit TScriptedServer(THandler handler) : FHandler(std::move(handler)) {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FListen, 16) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        FPort = ntohs(address.sin_port);
        FAcceptor = std::thread([this] { AcceptLoop(); });
    }

    ~TScriptedServer() {
        ::shutdown(FListen, SHUT_RDWR);
        ::close(FListen);
        FAcceptor.join();
        for (auto& t : FConnections)
            t.join();
    }

    std::uint16_t Port() const { return FPort; }
    std::string Url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(FPort) + target;
    }

    // Everything each connection received, in the order they were accepted
    // (empty while one is open); waits (20 s at most) until `atLeast`
    // connections have ended.
    std::vector<std::string> Requests(std::size_t atLeast = 0) const {
        std::unique_lock lock(FMutex);
        FChanged.wait_for(lock, std::chrono::seconds(20), [&] { return FEnded >= atLeast; });
        return FRequests;
    }

    // A port nothing listens on (bound, then closed at once).
    static std::uint16_t ClosedPort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

private:
    void AcceptLoop() {
        for (;;) {
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                return;
            std::lock_guard lock(FMutex);
            const std::size_t slot = FRequests.size();
            FRequests.emplace_back();
            FConnections.emplace_back([this, fd, slot] {
                TPeer peer(fd);
                peer.ReadRequest();
                FHandler(peer);
                ::shutdown(fd, SHUT_WR);
                peer.DrainUntilClosed();
                ::close(fd);
                std::lock_guard lock(FMutex);
                FRequests[slot] = peer.Received();
                ++FEnded;
                FChanged.notify_all();
            });
        }
    }

    THandler FHandler;
    int FListen = -1;
    std::uint16_t FPort = 0;
    std::thread FAcceptor;
    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    std::vector<std::thread> FConnections;
    std::vector<std::string> FRequests;
    std::size_t FEnded = 0;
};

// The request head the fetch sends for `target` (the request line's target)
// to `host` (the Host value): seven lines in this order, then `extra` lines
// (each ending in CRLF), then the empty line.
inline std::string RequestHead(const std::string& target, const std::string& host,
                               const std::string& extra = {}) {
    return "GET " + target +
           " HTTP/1.1\r\n"
           "Connection: Keep-Alive\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Cache-control: no-cache\r\n"
           "Host: " +
           host +
           "\r\n"
           "Accept: image/gif,image/x-xbitmap,image/jpeg,image/pjpeg,*/*\r\n"
           "Accept-Encoding: identity\r\n"
           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)\r\n" +
           extra + "\r\n";
}

// A whole answer with a Content-Length.
inline std::string Answer(int status, const std::string& body, const std::string& headers = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace vendrix::testing
