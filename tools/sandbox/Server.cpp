#include "Server.h"

#include "Assets.h"

#include "catalog/CatalogResource.h"
#include "search/Mapping.h"
#include "search/Query.h"
#include "search/SearchState.h"
#include "search/Settings.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vendrix::sandbox {

namespace {

constexpr const char* kJsonType = "text/javascript;charset=UTF-8";
// Every answer goes out as it is, uncompressed, as a picture host's would:
// compressing a badge at brotli's top quality cost about 1.5 ms of CPU a
// picture, time taken from the browser on the same machine.
constexpr const char* kSvgType = "image/svg+xml;charset=UTF-8";
constexpr const char* kJpegType = "image/jpeg";
constexpr const char* kHtmlType = "text/html;charset=UTF-8";

} // namespace

catalog::TCategoryList LoadCatalog(const std::string& path) {
    std::vector<std::string> lines;
    try {
        if (path.empty()) {
            lines = catalog::GetResourceLines();
        } else {
            QFile file(QString::fromStdString(path));
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read the catalogue " + path);
            const QByteArray bytes = file.readAll();
            lines = catalog::SplitCatalogText(std::string_view(bytes.constData(), bytes.size()));
        }
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("catalogue: ") + e.what());
    }
    return catalog::ParseCatalog(lines);
}

TCredentials DefaultCredentials() {
    const search::TSettings settings = search::DefaultSettings();
    return {settings.AppKey, settings.AppSecret};
}

std::string StartUpQuery(int pageNo, const QDateTime& now) {
    search::TSearchState state;
    search::ApplyMapping(search::TControlSnapshot{}, state);
    state.PageNo = pageNo;
    const TCredentials credentials = DefaultCredentials();
    return search::BuildQuery(state, credentials.AppKey, credentials.AppSecret, now);
}

std::shared_ptr<const TItemSet> DefaultItemSet() {
    static std::once_flag once;
    static std::shared_ptr<const TItemSet> items;
    std::call_once(once, [] {
        items = std::make_shared<const TItemSet>(LoadCatalog(), kDefaultItemCount, kDefaultSeed);
    });
    return items;
}

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

// A few threads serve every connection: a connection costs a thread only
// while its request is being answered, never while it waits for the client.
constexpr int kThreads = 4;
// A whole request, headers and body, must arrive within this time of the
// server starting to wait for it, however slowly its bytes trickle in; then
// the connection is closed. The answer has as long to be taken.
constexpr std::chrono::seconds kRequestDeadline{5};
constexpr std::chrono::seconds kWriteDeadline{5};
constexpr std::size_t kKeepAliveRequests = 100;
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kBodyLimit = 64 * 1024; // the router takes no body
// After a failed accept (out of descriptors, say), before the next one.
constexpr std::chrono::milliseconds kAcceptRetry{50};

using TResponse = http::response<http::string_body>;

TResponse Answer(http::status status, std::string body = {}, const char* contentType = nullptr) {
    TResponse res{status, 11};
    if (contentType)
        res.set(http::field::content_type, contentType);
    res.body() = std::move(body);
    return res;
}

bool PlainHost(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

// "/pics/<digits>.jpg": the digits; nullopt for any other path.
std::optional<std::string_view> PictureIid(std::string_view path) {
    constexpr std::string_view prefix = "/pics/", suffix = ".jpg";
    if (!path.starts_with(prefix) || !path.ends_with(suffix))
        return std::nullopt;
    const std::string_view iid =
        path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (iid.empty() ||
        !std::all_of(iid.begin(), iid.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return iid;
}

// Each picture is drawn once (about 2 ms of CPU) and kept: a window asks for
// the same ones again with every search and every page it goes back to. The
// cache holds at most kPictureCacheSize pictures (about 5 KB each) and starts
// afresh when full.
class TPictureCache {
public:
    std::string Get(const TItem& item) {
        {
            std::lock_guard lock(Mutex);
            if (const auto it = Pictures.find(Key(item)); it != Pictures.end())
                return it->second;
        }
        std::string jpeg = ItemPictureJpeg(item);
        std::lock_guard lock(Mutex);
        if (Pictures.size() >= kPictureCacheSize)
            Pictures.clear();
        Pictures.emplace(Key(item), jpeg);
        return jpeg;
    }

private:
    static constexpr std::size_t kPictureCacheSize = 4096;
    std::mutex Mutex;
    // By id and price, which the picture shows: a drifting set replaces its
    // items, and with them their addresses and prices.
    static std::string Key(const TItem& item) {
        return item.Iid + ':' + std::to_string(item.PriceCents);
    }
    std::unordered_map<std::string, std::string> Pictures;
};

} // namespace

struct TSandboxServer::TImpl {
    std::shared_ptr<const TItemSet> Items; // the set of DriftStepNow (the base set without drift)
    std::shared_ptr<const TItemSet> Base;
    TDrift Drift;
    SteadyClock::time_point DriftStart = SteadyClock::now();
    std::uint64_t ItemsStep = 0;
    std::mutex ItemsMutex;
    TCredentials Credentials;
    std::optional<TGate> Gate; // with quotas or faults only
    std::mutex ClockMutex;
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    TRequestLog Log;
    std::string Host;
    TPictureCache Pictures;

    std::optional<asio::io_context> Io;
    std::optional<tcp::acceptor> Acceptor;
    std::optional<asio::steady_timer> AcceptRetry;
    std::vector<std::thread> Threads;

    // For the idle time: connections open now, and when the last request was
    // answered or the last connection closed.
    std::atomic<int> Connections = 0;
    std::atomic<SteadyClock::rep> LastActivity = 0;

    void Touch() { LastActivity = SteadyClock::now().time_since_epoch().count(); }

    QDateTime CurrentTime() {
        std::lock_guard lock(ClockMutex);
        return Now();
    }

    std::uint64_t DriftStepNow() const {
        if (!Drift.On)
            return 0;
        if (Drift.Period.count() == 0)
            return Drift.FirstStep;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - DriftStart);
        return Drift.FirstStep + static_cast<std::uint64_t>(elapsed / Drift.Period);
    }

    // The item set to answer from now; with drift, rebuilt when the step moves.
    std::shared_ptr<const TItemSet> CurrentItems() {
        std::lock_guard lock(ItemsMutex);
        if (!Drift.On)
            return Items;
        const std::uint64_t step = DriftStepNow();
        if (!Items || step != ItemsStep) {
            Items = std::make_shared<const TItemSet>(Base->Drifted(Drift.Seed, step));
            ItemsStep = step;
        }
        return Items;
    }

    TResponse Route(const http::request_header<>& req) {
        const std::shared_ptr<const TItemSet> items = CurrentItems();
        const std::string_view target = req.target();
        const auto mark = target.find('?');
        const std::string_view path = target.substr(0, mark);
        const std::string_view query =
            mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);

        if (path == "/router/rest") {
            // Picture links go back to the host the client reached; a Host header
            // that is no plain host name is not echoed into the answer.
            const std::string_view sent = req[http::field::host];
            const std::string host = PlainHost(sent) ? std::string(sent) : Host;
            bool wellFormed = false;
            const TParams params = ParseQuery(query, &wellFormed);
            if (!wellFormed)
                return Answer(http::status::ok,
                              ErrorJson({41, "Invalid arguments", "isv.invalid-parameter",
                                         "The query is not well formed"}),
                              kJsonType);
            return Answer(http::status::ok,
                          HandleRouter(*items, Credentials, params, host, CurrentTime(),
                                       Gate ? &*Gate : nullptr)
                              .Json,
                          kJsonType);
        }
        if (const auto iid = PictureIid(path)) {
            const TItem* item = items->FindItem(std::string(*iid));
            return item ? Answer(http::status::ok, Pictures.Get(*item), kJpegType)
                        : Answer(http::status::not_found);
        }
        if (path.starts_with("/newrank/")) {
            auto badge = BadgeSvg(path.substr(std::string_view("/newrank/").size()));
            return badge ? Answer(http::status::ok, std::move(*badge), kSvgType)
                         : Answer(http::status::not_found);
        }
        if (path == "/auction/item_detail.jhtml") {
            std::string id;
            for (const auto& [name, value] : ParseQuery(query))
                if (name == "item_id") {
                    id = value;
                    break;
                }
            const TItem* item = items->FindItem(id);
            return item ? Answer(http::status::ok,
                                 ItemPageHtml(*item, items->Categories()[item->Category].Name),
                                 kHtmlType)
                        : Answer(http::status::not_found, "<!DOCTYPE html><p>宝贝不存在</p>",
                                 kHtmlType);
        }
        if (path == "/")
            return Answer(http::status::ok,
                          "<!DOCTYPE html><title>vendrix-sandbox</title>"
                          "<p>Sandbox platform: GET /router/rest?…</p>",
                          kHtmlType);
        return Answer(http::status::not_found);
    }

    void Accept();
    class TSession;
};

// One client connection: requests read with a deadline each, answered in
// turn, until the client closes, asks to close, or is too slow.
class TSandboxServer::TImpl::TSession : public std::enable_shared_from_this<TSession> {
public:
    TSession(tcp::socket socket, TImpl& server) : Stream(std::move(socket)), Server(server) {
        ++Server.Connections;
    }
    // A connection counts as activity once it has asked something: a client
    // that only connects to see whether the server listens does not keep it
    // from going idle after it closes.
    ~TSession() {
        if (Asked)
            Server.Touch();
        --Server.Connections;
    }

    void Read() {
        Parser.emplace();
        Parser->header_limit(kHeaderLimit);
        Parser->body_limit(kBodyLimit);
        Stream.expires_after(kRequestDeadline);
        http::async_read(Stream, Buffer, *Parser,
                         beast::bind_front_handler(&TSession::OnRead, shared_from_this()));
    }

private:
    void OnRead(beast::error_code ec, std::size_t) {
        if (ec == http::error::body_limit) {
            Reply(Parser->get().base(), Answer(http::status::payload_too_large), false);
            return;
        }
        if (ec == http::error::header_limit) {
            Reply(Parser->get().base(), Answer(http::status::request_header_fields_too_large),
                  false);
            return;
        }
        if (ec && ec.category() == http::make_error_code(http::error::bad_method).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message) {
            Reply(Parser->get().base(), Answer(http::status::bad_request), false);
            return;
        }
        if (ec) // closed, reset, or too slow: nothing to answer
            return Close();

        const http::request_header<>& req = Parser->get().base();
        const bool keepAlive = Parser->get().keep_alive() && ++Served < kKeepAliveRequests;
        if (req.method() == http::verb::get || req.method() == http::verb::head)
            Reply(req, Server.Route(req), keepAlive);
        else
            Reply(req,
                  Answer(req.method() == http::verb::unknown ? http::status::bad_request
                                                             : http::status::not_found),
                  keepAlive);
    }

    void Reply(const http::request_header<>& req, TResponse res, bool keepAlive) {
        Asked = true;
        res.keep_alive(keepAlive);
        res.prepare_payload();
        if (Server.Log)
            Server.Log(std::string(req.method_string()), std::string(req.target()),
                       res.result_int(), res.body().size());
        if (req.method() == http::verb::head)
            res.body().clear(); // the length stays that of the GET answer
        Response.emplace(std::move(res));
        Stream.expires_after(kWriteDeadline);
        http::async_write(Stream, *Response,
                          beast::bind_front_handler(&TSession::OnWrite, shared_from_this()));
    }

    void OnWrite(beast::error_code ec, std::size_t) {
        Server.Touch();
        const bool keepAlive = Response->keep_alive();
        Response.reset();
        if (ec || !keepAlive)
            return Close();
        Read();
    }

    void Close() {
        beast::error_code ignored;
        Stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    beast::tcp_stream Stream;
    TImpl& Server;
    beast::flat_buffer Buffer;
    std::optional<http::request_parser<http::string_body>> Parser;
    std::optional<TResponse> Response;
    std::size_t Served = 0;
    bool Asked = false;
};

void TSandboxServer::TImpl::Accept() {
    // Each connection on a strand of its own: its handlers never run at once.
    Acceptor->async_accept(
        asio::make_strand(*Io), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted)
                return;
            if (ec) { // out of descriptors, say: try again shortly rather than spin
                AcceptRetry->expires_after(kAcceptRetry);
                AcceptRetry->async_wait([this](beast::error_code wait) {
                    if (!wait)
                        Accept();
                });
                return;
            }
            beast::error_code ignored;
            // Small answers must not wait for the client's delayed ACK.
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<TSession>(std::move(socket), *this)->Read();
            Accept();
        });
}

TSandboxServer::TSandboxServer(std::shared_ptr<const TItemSet> items, TCredentials credentials)
    : FImpl(std::make_unique<TImpl>()) {
    FImpl->Items = std::move(items);
    FImpl->Base = FImpl->Items;
    FImpl->Credentials = std::move(credentials);
}

void TSandboxServer::SetDrift(const TDrift& drift) {
    std::lock_guard lock(FImpl->ItemsMutex);
    FImpl->Drift = drift;
    FImpl->DriftStart = SteadyClock::now();
    FImpl->Items = drift.On ? nullptr : FImpl->Base;
}

void TSandboxServer::SetLimits(const TLimits& limits) {
    FImpl->Gate.reset();
    if (limits.PerMinute > 0 || limits.PerDay > 0 || limits.FaultRate > 0)
        FImpl->Gate.emplace(limits);
}

std::uint64_t TSandboxServer::DriftStep() const {
    return FImpl->DriftStepNow();
}

TSandboxServer::~TSandboxServer() {
    Stop();
}

int TSandboxServer::Start(const std::string& host, int port) {
    if (!FImpl->Threads.empty())
        throw std::runtime_error("the sandbox is already running");
    TImpl& impl = *FImpl;
    impl.Io.emplace(kThreads);
    const auto fail = [&](const std::string& why) {
        impl.Acceptor.reset();
        impl.Io.reset();
        throw std::runtime_error(why);
    };
    beast::error_code ec;
    const auto found =
        tcp::resolver(*impl.Io).resolve(host, std::to_string(port), tcp::resolver::passive, ec);
    if (ec || found.empty())
        fail("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
    const tcp::endpoint endpoint = *found.begin();
    impl.Acceptor.emplace(*impl.Io);
    // SO_REUSEADDR allows a quick restart; SO_REUSEPORT is left off, so a
    // second server cannot take the same port and share its connections.
    if (!impl.Acceptor->open(endpoint.protocol(), ec))
        impl.Acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        impl.Acceptor->bind(endpoint, ec);
    // A burst of clients must find room in the accept queue: SOMAXCONN.
    if (!ec)
        impl.Acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec == asio::error::address_in_use) // at bind, or at listen beside a bound socket
        fail("port " + std::to_string(port) + " on " + host + " is in use");
    if (ec)
        fail("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());

    FPort = impl.Acceptor->local_endpoint().port();
    impl.Host = host + ":" + std::to_string(FPort);
    impl.AcceptRetry.emplace(*impl.Io);
    impl.Touch();
    impl.Accept();
    for (int i = 0; i < kThreads; ++i)
        impl.Threads.emplace_back([&impl] { impl.Io->run(); });
    return FPort;
}

void TSandboxServer::Stop() {
    TImpl& impl = *FImpl;
    if (impl.Threads.empty())
        return;
    impl.Io->stop();
    for (std::thread& t : impl.Threads)
        t.join();
    impl.Threads.clear();
    impl.AcceptRetry.reset();
    impl.Acceptor.reset();
    impl.Io.reset(); // closes the connections still open
}

std::string TSandboxServer::Origin() const {
    return "http://" + FImpl->Host;
}

void TSandboxServer::SetRequestLog(TRequestLog log) {
    FImpl->Log = std::move(log);
}

void TSandboxServer::SetClock(std::function<QDateTime()> now) {
    std::lock_guard lock(FImpl->ClockMutex);
    FImpl->Now = std::move(now);
}

std::chrono::steady_clock::duration TSandboxServer::IdleTime() const {
    if (FImpl->Connections > 0)
        return {};
    const SteadyClock::time_point last{SteadyClock::duration(FImpl->LastActivity.load())};
    return std::max(SteadyClock::duration{}, SteadyClock::now() - last);
}

} // namespace vendrix::sandbox
