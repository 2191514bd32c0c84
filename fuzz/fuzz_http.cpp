// Raw bytes as a server's answer to HttpGet over loopback: no crash, no hang,
// and an answer that is taken is valid UTF-8.
#include "FuzzCheck.h"

#include "fetch/Http.h"

#include <QByteArrayView>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace {

// One listening socket for the whole run; each input is one connection that
// reads the request head, sends the input and closes.
class TAnswerServer {
public:
    // Binds a zero-initialised address with port 0, so the kernel picks a free loopback port,
    // which getsockname then reads back into address. Any failure aborts the run before fuzzing
    // starts.
    TAnswerServer() {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FListen, 4) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        FPort = ntohs(address.sin_port);
        // The detached thread accepts forever and is never joined.
        std::thread([this] { Serve(); }).detach();
    }

    std::uint16_t Port() const { return FPort; }

    // Takes the mutex because Serve copies FAnswer on its own thread while the next input may be
    // setting it.
    void SetAnswer(std::string answer) {
        std::lock_guard lock(FMutex);
        FAnswer = std::move(answer);
    }

private:
    void Serve() {
        for (;;) {
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string request;
            char buffer[4096];
            // Reads until the blank line that ends the request head, or until the peer closes or
            // fails. The request bytes are never looked at.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string answer;
            {
                std::lock_guard lock(FMutex);
                // Copies the answer under the lock so that sending does not hold the mutex.
                answer = FAnswer;
            }
            std::size_t sent = 0;
            while (sent < answer.size()) {
                const ssize_t n =
                    ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(fd);
        }
    }

    int FListen = -1;
    std::uint16_t FPort = 0;
    std::mutex FMutex;
    std::string FAnswer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A function-local static, so the one server is built on the first input and reused for every
    // later one.
    static TAnswerServer server;
    server.SetAnswer(std::string(reinterpret_cast<const char*>(data), size));
    vendrix::fetch::THttpOptions options;
    options.ReadTimeout = std::chrono::milliseconds(2000);
    // Every redirect comes back here and gets the same answer.
    options.MaxRedirects = 2;
    // 1 << 20 is 1,048,576 bytes.
    options.BodyLimit = 1 << 20;
    const auto result = vendrix::fetch::HttpGet(
        "http://127.0.0.1:" + std::to_string(server.Port()) + "/router/rest?q=1", options);
    // Only an answer HttpGet accepts is checked; refused bytes may be anything.
    if (result.Ok) {
        FUZZ_CHECK(result.Status >= 200 && result.Status <= 299);
        FUZZ_CHECK(QByteArrayView(result.Body.data(), qsizetype(result.Body.size())).isValidUtf8());
    }
    return 0;
}
