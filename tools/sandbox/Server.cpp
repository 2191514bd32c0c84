#include "Server.h"

#include "Assets.h"

#include "catalog/CatalogResource.h"
#include "search/Settings.h"

#include <httplib.h>

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vendrix::sandbox {

namespace {

constexpr const char* kJsonType = "text/javascript;charset=UTF-8";
// With the charset named, cpp-httplib leaves the badges uncompressed, as a
// picture host's are: it compresses the bare "image/svg+xml" at brotli's top
// quality, about 1.5 ms of CPU a picture, which on a machine shared with the
// client took time from the browser.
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

std::shared_ptr<const TItemSet> DefaultItemSet() {
    static std::once_flag once;
    static std::shared_ptr<const TItemSet> items;
    std::call_once(once, [] {
        items = std::make_shared<const TItemSet>(LoadCatalog(), kDefaultItemCount, kDefaultSeed);
    });
    return items;
}

namespace {

constexpr std::size_t kWorkers = 16;
constexpr std::chrono::seconds kReadTimeout{5};
constexpr std::chrono::seconds kWriteTimeout{5};
constexpr time_t kKeepAliveSeconds = 2;
constexpr std::size_t kKeepAliveRequests = 100;
constexpr std::size_t kBodyLimit = 64 * 1024;

} // namespace

struct TSandboxServer::TImpl {
    std::shared_ptr<const TItemSet> Items;
    TCredentials Credentials;
    std::mutex ClockMutex;
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    httplib::Server Http;
    std::thread Thread;
    std::string Host;

    QDateTime CurrentTime() {
        std::lock_guard lock(ClockMutex);
        return Now();
    }

    std::string_view CategoryName(const TItem& item) const {
        return Items->Categories()[item.Category].Name;
    }

    // Idle or slow clients must not hold the workers: every wait is bounded,
    // a kept-alive connection serves a limited number of requests, and no
    // request body (the router takes none) is buffered beyond a small cap.
    void Limit() {
        Http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
        Http.set_read_timeout(kReadTimeout);
        Http.set_write_timeout(kWriteTimeout);
        Http.set_keep_alive_timeout(kKeepAliveSeconds);
        Http.set_keep_alive_max_count(kKeepAliveRequests);
        Http.set_payload_max_length(kBodyLimit);
        // Small answers on a kept-alive connection would otherwise wait for
        // the client's delayed ACK (Nagle's algorithm): about 40 ms each.
        Http.set_tcp_nodelay(true);
    }

    void Route() {
        Http.Get("/router/rest", [this](const httplib::Request& req, httplib::Response& res) {
            const auto mark = req.target.find('?');
            const std::string_view query = mark == std::string::npos
                                               ? std::string_view()
                                               : std::string_view(req.target).substr(mark + 1);
            // Picture links go back to the host the client reached; a Host header
            // that is no plain host name is not echoed into the answer.
            std::string host = req.get_header_value("Host");
            if (host.empty() || !std::all_of(host.begin(), host.end(), [](unsigned char c) {
                    return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' ||
                           c == ']';
                }))
                host = Host;
            bool wellFormed = false;
            const TParams params = ParseQuery(query, &wellFormed);
            if (!wellFormed) {
                res.set_content(ErrorJson(41, "Invalid arguments"), kJsonType);
                return;
            }
            const TRouterAnswer answer =
                HandleRouter(*Items, Credentials, params, host, CurrentTime());
            res.set_content(answer.Json, kJsonType);
        });
        Http.Get(R"(/pics/(\d+)\.jpg)",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     const TItem* item = Items->FindItem(req.matches[1].str());
                     if (!item) {
                         res.status = 404;
                         return;
                     }
                     res.set_content(ItemPictureJpeg(*item), kJpegType);
                 });
        Http.Get(R"(/newrank/([\w.]+))", [](const httplib::Request& req, httplib::Response& res) {
            const auto badge = BadgeSvg(req.matches[1].str());
            if (!badge) {
                res.status = 404;
                return;
            }
            res.set_content(*badge, kSvgType);
        });
        Http.Get("/auction/item_detail.jhtml",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     const TItem* item = Items->FindItem(req.get_param_value("item_id"));
                     if (!item) {
                         res.status = 404;
                         res.set_content("<!DOCTYPE html><p>宝贝不存在</p>", kHtmlType);
                         return;
                     }
                     res.set_content(ItemPageHtml(*item, CategoryName(*item)), kHtmlType);
                 });
        Http.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><title>vendrix-sandbox</title>"
                            "<p>Sandbox platform: GET /router/rest?…</p>",
                            kHtmlType);
        });
    }
};

TSandboxServer::TSandboxServer(std::shared_ptr<const TItemSet> items, TCredentials credentials)
    : FImpl(std::make_unique<TImpl>()) {
    FImpl->Items = std::move(items);
    FImpl->Credentials = std::move(credentials);
    // cpp-httplib sets SO_REUSEPORT, which lets a second server take the same
    // port and share its connections without a word; SO_REUSEADDR alone still
    // allows a quick restart.
    FImpl->Http.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    FImpl->Limit();
    FImpl->Route();
}

TSandboxServer::~TSandboxServer() {
    Stop();
}

int TSandboxServer::Start(const std::string& host, int port) {
    if (FImpl->Thread.joinable())
        throw std::runtime_error("the sandbox is already running");
    errno = 0;
    const int bound = port == 0 ? FImpl->Http.bind_to_any_port(host)
                                : (FImpl->Http.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        const int error = errno; // the failed bind's, e.g. "Address already in use"
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) +
                                 (error ? std::string(": ") + std::strerror(error) : ""));
    }
    FPort = bound;
    FImpl->Host = host + ":" + std::to_string(bound);
    FImpl->Thread = std::thread([this] { FImpl->Http.listen_after_bind(); });
    return bound;
}

void TSandboxServer::Stop() {
    if (!FImpl->Thread.joinable())
        return;
    FImpl->Http.stop();
    FImpl->Thread.join();
}

std::string TSandboxServer::Origin() const {
    return "http://" + FImpl->Host;
}

void TSandboxServer::SetRequestLog(TRequestLog log) {
    if (!log) {
        FImpl->Http.set_logger(nullptr);
        return;
    }
    FImpl->Http.set_logger(
        [log = std::move(log)](const httplib::Request& req, const httplib::Response& res) {
            log(req.method, req.target, res.status, res.body.size());
        });
}

void TSandboxServer::SetClock(std::function<QDateTime()> now) {
    std::lock_guard lock(FImpl->ClockMutex);
    FImpl->Now = std::move(now);
}

} // namespace vendrix::sandbox
