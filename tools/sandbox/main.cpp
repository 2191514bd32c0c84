// vendrix-sandbox: a local stand-in for the platform's open API router.

#include "Server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <string>

using namespace vendrix::sandbox;

namespace {

void Usage(std::FILE* to) {
    std::fputs("usage: vendrix-sandbox [--host 127.0.0.1] [--port 8930] [--app-key K]\n"
               "                       [--app-secret S] [--items N] [--seed N] [--catalog PATH]\n",
               to);
}

unsigned long long Number(const std::string& option, const std::string& text) {
    try {
        std::size_t used = 0;
        const unsigned long long n = std::stoull(text, &used);
        if (used == text.size() && text.find('-') == std::string::npos)
            return n;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(option + " takes a number, not \"" + text + "\"");
}

} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 8930;
    TCredentials credentials = DefaultCredentials();
    std::size_t count = kDefaultItemCount;
    std::uint64_t seed = kDefaultSeed;
    std::string catalogPath;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--help" || option == "-h") {
                Usage(stdout);
                return 0;
            }
            if (i + 1 >= argc)
                throw std::invalid_argument("unknown option or missing value: " + option);
            const std::string value = argv[++i];
            if (option == "--host")
                host = value;
            else if (option == "--port") {
                const auto n = Number(option, value);
                if (n > 65535)
                    throw std::invalid_argument("--port takes 0 to 65535");
                port = static_cast<int>(n);
            } else if (option == "--app-key")
                credentials.AppKey = value;
            else if (option == "--app-secret")
                credentials.AppSecret = value;
            else if (option == "--items")
                count = static_cast<std::size_t>(Number(option, value));
            else if (option == "--seed")
                seed = Number(option, value);
            else if (option == "--catalog")
                catalogPath = value;
            else
                throw std::invalid_argument("unknown option: " + option);
        }
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "vendrix-sandbox: %s\n", e.what());
        Usage(stderr);
        return 2;
    }

    // The server's threads must not take the stop signals; main waits for them.
    // A parent may hand the stop signals down ignored (a shell's background
    // jobs get SIGINT ignored); restore them so the program stops however it was started.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        auto items = std::make_shared<const TItemSet>(LoadCatalog(catalogPath), count, seed);
        TSandboxServer server(items, credentials);
        const int bound = server.Start(host, port);
        std::cout << "listening on http://" << host << ":" << bound << std::endl;

        int received = 0;
        sigwait(&stopSignals, &received);
        server.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vendrix-sandbox: %s\n", e.what());
        return 1;
    }
    return 0;
}
