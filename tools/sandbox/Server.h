#pragma once

#include "ItemSet.h"
#include "Router.h"

#include <QDateTime>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The sandbox platform as an HTTP server, for the vendrix-sandbox program and
// for tests and benchmarks that run it in-process.
namespace vendrix::sandbox {

inline constexpr std::size_t kDefaultItemCount = 20000;
inline constexpr std::uint64_t kDefaultSeed = 1;

// The catalogue in the file at `path` (GBK, "id,parentId,name" lines), or the
// one embedded in the program when `path` is empty. Throws std::runtime_error.
catalog::TCategoryList LoadCatalog(const std::string& path = {});

// The program's default key and secret, which the sandbox accepts by default.
TCredentials DefaultCredentials();

// The window's start-up search (keyword "包包", prices 100 to 500, new goods,
// 40 a page) at `pageNo`, signed with the default credentials at `now`: what
// tests and benchmarks send the sandbox.
std::string StartUpQuery(int pageNo = 1, const QDateTime& now = QDateTime::currentDateTime());

// kDefaultItemCount items from the embedded catalogue with kDefaultSeed,
// built on first use and shared.
std::shared_ptr<const TItemSet> DefaultItemSet();

// A platform that changes with time: the item set of step N is
// TItemSet::Drifted(Seed, N). The step is FirstStep when the server starts and
// goes up by one every Period (never, for a zero period).
struct TDrift {
    bool On = false;
    std::uint64_t Seed = kDefaultSeed;
    std::uint64_t FirstStep = 0;
    std::chrono::seconds Period{0};
};

class TSandboxServer {
public:
    TSandboxServer(std::shared_ptr<const TItemSet> items = DefaultItemSet(),
                   TCredentials credentials = DefaultCredentials());
    ~TSandboxServer();
    TSandboxServer(const TSandboxServer&) = delete;
    TSandboxServer& operator=(const TSandboxServer&) = delete;

    // Listens on `host`:`port` (0 picks a free port) and serves on threads of
    // its own; returns the port. Throws std::runtime_error when it cannot bind,
    // also when another server listens there already ("port P on HOST is in use").
    int Start(const std::string& host = "127.0.0.1", int port = 0);
    void Stop();

    int Port() const { return FPort; }
    std::string Origin() const; // "http://host:port"
    std::string RouterUrl() const { return Origin() + "/router/rest?"; }

    // Called after each answer, on a server thread; set before Start.
    using TRequestLog = std::function<void(const std::string& method, const std::string& target,
                                           int status, std::size_t bytes)>;
    void SetRequestLog(TRequestLog log);

    // Makes the item set drift; set before Start.
    void SetDrift(const TDrift& drift);
    // Quotas per app key and a share of faults (TGate); set before Start.
    void SetLimits(const TLimits& limits);

    // The drift's step now (0 without drift).
    std::uint64_t DriftStep() const;

    // The clock timestamps are checked against (local time); tests move it.
    void SetClock(std::function<QDateTime()> now);

    // How long the server has been without a request and without an open
    // connection: zero while a connection is open, else the time since the
    // last answer, the close of the last connection that asked something, or
    // Start. A connection that asked nothing counts only while it is open.
    std::chrono::steady_clock::duration IdleTime() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    int FPort = 0;
};

} // namespace vendrix::sandbox
