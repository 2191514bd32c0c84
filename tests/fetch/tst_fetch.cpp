#include "ScriptedServer.h"

#include "fetch/Http.h"
#include "fetch/Logging.h"
#include "fetch/Search.h"
#include "fetch/SearchDispatcher.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace vendrix::fetch;
using vendrix::testing::Answer;
using vendrix::testing::TPeer;
using vendrix::testing::TScriptedServer;

namespace {

// Records what the window would be told, in order.
struct TRecordingView : ISearchView {
    QStringList Events;
    QStringList ContentTypes;
    void ShowResponse(std::string body, std::string contentType) override {
        Events << "response:" + QString::fromStdString(body);
        ContentTypes << QString::fromStdString(contentType);
    }
    QStringList Reasons;
    void ShowFailure(const std::string& reason) override {
        Events << "failure";
        Reasons << QString::fromStdString(reason);
    }
};

// Collects the lines logged in vendrix.fetch while it lives, as "warning: text"
// or "debug: text".
class TFetchLog {
public:
    explicit TFetchLog(const QString& rules = {}) {
        Lines().clear();
        if (!rules.isEmpty())
            QLoggingCategory::setFilterRules(rules);
        FPrevious = qInstallMessageHandler(Collect);
    }
    ~TFetchLog() {
        qInstallMessageHandler(FPrevious);
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList Taken() const {
        const std::lock_guard guard(Lock());
        return Lines();
    }

private:
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }
    // The fetch worker logs from its own thread.
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (QLatin1String(context.category) != QLatin1String("vendrix.fetch"))
            return;
        const std::lock_guard guard(Lock());
        Lines() << (type == QtWarningMsg ? "warning: "
                    : type == QtDebugMsg ? "debug: "
                                         : "other: ") +
                       text;
    }
    QtMessageHandler FPrevious = nullptr;
};

THttpOptions ShortTimeout(int ms = 1000) {
    THttpOptions options;
    options.ReadTimeout = std::chrono::milliseconds(ms);
    return options;
}

// Runs one search through the dispatcher and returns what the view was told.
QStringList Search(const std::string& url, const std::string& query,
                   THttpOptions options = ShortTimeout()) {
    TRecordingView view;
    TSearchDispatcher dispatcher(view, options);
    dispatcher.Start(url, query);
    if (!QTest::qWaitFor([&] { return dispatcher.Running() == 0; }, 20000))
        return {"never completed"};
    return view.Events;
}

// A server answering request n (from 0) with answers[n], the last one repeated.
TScriptedServer::THandler Sequence(std::vector<std::string> answers) {
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    return [answers = std::move(answers), next](TPeer& peer) {
        const std::size_t n = (*next)++;
        peer.Send(answers[std::min(n, answers.size() - 1)]);
    };
}

std::string Chunked(const std::vector<std::string>& chunks, const std::string& headers = {}) {
    std::string out = "HTTP/1.1 200 OK\r\n" + headers + "Transfer-Encoding: chunked\r\n\r\n";
    for (const auto& c : chunks)
        out += QByteArray::number(static_cast<qulonglong>(c.size()), 16).toStdString() + "\r\n" +
               c + "\r\n";
    return out + "0\r\n\r\n";
}

} // namespace

class TestFetch : public QObject {
    Q_OBJECT

private slots:
    void requestBytesOnTheWire() {
        TScriptedServer server([](TPeer& peer) { peer.Send(Answer(200, "ok")); });
        const std::string query = "api_key=1&q=%E5%8C%85+x&sign=AB";
        const THttpResult result = HttpGet(server.Url("/router/rest?") + query);
        QVERIFY2(result.Ok, result.Error.c_str());

        // The request line and header lines as the platform's client sends them.
        const std::string expected = vendrix::testing::RequestHead(
            "/router/rest?" + query, "127.0.0.1:" + std::to_string(server.Port()));
        // Everything the connection carried until the client closed it.
        QCOMPARE(server.Requests(1), std::vector<std::string>{expected});
    }

    void urls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("hostHeader");

        QTest::newRow("router") << "http://gw.example.com/router/rest?a=b"
                                << "gw.example.com" << 80 << "/router/rest?a=b"
                                << "gw.example.com";
        QTest::newRow("port") << "http://127.0.0.1:8930/router/rest?"
                              << "127.0.0.1" << 8930 << "/router/rest?"
                              << "127.0.0.1:8930";
        QTest::newRow("explicit 80") << "HTTP://h:80"
                                     << "h" << 80 << "/"
                                     << "h";
        QTest::newRow("query only") << "http://h?x=1#frag"
                                    << "h" << 80 << "/?x=1"
                                    << "h";
        QTest::newRow("ipv6") << "http://[::1]:81/p"
                              << "::1" << 81 << "/p"
                              << "[::1]:81";
        QTest::newRow("https") << "https://h/p"
                               << "h" << 443 << "/p"
                               << "h";
        QTest::newRow("https, port 80") << "https://h:80/"
                                        << "h" << 80 << "/"
                                        << "h:80";
        QTest::newRow("other scheme") << "ftp://h/"
                                      << "" << 0 << ""
                                      << "";
        QTest::newRow("no host") << "http:///p"
                                 << "" << 0 << ""
                                 << "";
        QTest::newRow("bad port") << "http://h:99999/"
                                  << "" << 0 << ""
                                  << "";
        QTest::newRow("user info") << "http://u@h/"
                                   << "" << 0 << ""
                                   << "";
    }
    void urls() {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, target);
        QFETCH(QString, hostHeader);
        const auto parsed = ParseUrl(url.toStdString());
        QCOMPARE(parsed.has_value(), !host.isEmpty());
        if (!parsed)
            return;
        QCOMPARE(QString::fromStdString(parsed->Host), host);
        QCOMPARE(int(parsed->Port), port);
        QCOMPARE(QString::fromStdString(parsed->Target), target);
        QCOMPARE(QString::fromStdString(HostHeader(parsed->Host, parsed->Port, parsed->Tls)),
                 hostHeader);
        QCOMPARE(parsed->Tls, url.startsWith("https"));
    }

    void locations_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected"); // host:port target, or "" when not followed

        QTest::newRow("absolute") << "http://other:81/x?y"
                                  << "other:81 /x?y";
        QTest::newRow("scheme relative") << "//other/x"
                                         << "other:80 /x";
        QTest::newRow("root relative") << "/new?q=1"
                                       << "base:8930 /new?q=1";
        QTest::newRow("path relative") << "next"
                                       << "base:8930 /router/next";
        QTest::newRow("query relative") << "?p=2"
                                        << "base:8930 /router/rest?p=2";
        QTest::newRow("https") << "https://secure/x"
                               << "https://secure:443 /x";
        QTest::newRow("https with a port") << "https://secure:8443/x"
                                           << "https://secure:8443 /x";
        QTest::newRow("other scheme") << "ftp://files/x"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
        // What a request target may not hold is percent-encoded, never sent raw.
        QTest::newRow("spaces and tabs") << "/ok x\tInjected: yes"
                                         << "base:8930 /ok%20x%09Injected:%20yes";
        QTest::newRow("line break inside") << "/a\r\nX-Evil: 1"
                                           << "base:8930 /a%0D%0AX-Evil:%201";
        QTest::newRow("non-ASCII and reserved-unsafe")
            << "/价?q=<\"{|}>"
            << "base:8930 /%E4%BB%B7?q=%3C%22%7B%7C%7D%3E";
        QTest::newRow("stray percent, kept escape") << "/50%?x=%41"
                                                    << "base:8930 /50%25?x=%41";
        QTest::newRow("dot segments") << "../up/./x"
                                      << "base:8930 /up/x";
        QTest::newRow("fragment dropped") << "/f?a=1#top"
                                          << "base:8930 /f?a=1";
        QTest::newRow("upper-case scheme") << "HTTP://other/x"
                                           << "other:80 /x";
    }
    void locations() {
        QFETCH(QString, location);
        QFETCH(QString, expected);
        const TUrl base{"base", 8930, "/router/rest?a=1"};
        const auto resolved = ResolveLocation(base, location.toStdString());
        const QString got =
            resolved
                ? QString::fromStdString((resolved->Tls ? "https://" : "") + resolved->Host + ":" +
                                         std::to_string(resolved->Port) + " " + resolved->Target)
                : QString();
        QCOMPARE(got, expected);
    }

    // A host that is no plain name or address once decoded is refused from
    // the router and from a server's Location alike, before anything is sent:
    // it would go into the request line, the Host header and a CONNECT.
    void hostileHosts_data() {
        QTest::addColumn<QString>("host"); // as written in the address
        QTest::addColumn<QString>("why");
        QTest::newRow("CR LF") << "evil%0d%0aX-Injected:%20yes"
                               << "the host holds a control character";
        QTest::newRow("NUL") << "a%00b"
                             << "the host holds a control character";
        QTest::newRow("space") << "a%20--remote-debugging-port%3D9339"
                               << "the host holds a space";
        QTest::newRow("escaped percent") << "a%2541"
                                         << "the host holds \"%\"";
        QTest::newRow("non-ASCII") << "%E4%BB%B7.example"
                                   << "the host holds a character no host name holds";
        QTest::newRow("colon in a name") << "a%3Ab"
                                         << "the host is not an IPv6 address";
        QTest::newRow("overlong label") << QString(64, 'a') + ".example"
                                        << "the host has an empty or overlong label";
    }
    void hostileHosts() {
        QFETCH(QString, host);
        QFETCH(QString, why);
        for (const char* scheme : {"http://", "https://"}) {
            const std::string url = scheme + host.toStdString() + ":8080/router/rest?a=1";
            std::string reason;
            QVERIFY2(!ParseUrl(url, &reason), url.c_str());
            QCOMPARE(QString::fromStdString(reason), why);
            const TUrl base{"base", 8930, "/router/rest?a=1"};
            reason.clear();
            QVERIFY2(!ResolveLocation(base, url, &reason), url.c_str());
            QCOMPARE(QString::fromStdString(reason), why);
        }
        // The redirect is refused with the reason, and nothing is sent on.
        TScriptedServer server([&host](TPeer& peer) {
            peer.Send(Answer(302, "", "Location: http://" + host.toStdString() + "/x\r\n"));
        });
        const THttpResult result = HttpGet(server.Url("/router/rest?a=1"), ShortTimeout());
        QCOMPARE(result.Kind, EFailure::Redirect);
        QCOMPARE(QString::fromStdString(result.Error),
                 "redirect without a followable Location: " + why);
        QVERIFY(result.UserError.find('\r') == std::string::npos);
        QCOMPARE(server.Requests(1).size(), std::size_t(1));
    }

    // A proxy's answer to CONNECT read as it comes, a piece at a time: a 200
    // opens the tunnel (the TLS hello follows it), a 407 is a refusal, a close
    // before the head ends is a tunnel that did not open.
    void tunnelAnswerInPieces_data() {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("error"); // the start of the log line
        QTest::addColumn<bool>("tunnelled");
        QTest::newRow("200") << QStringList{"HTTP/1.1 2", "00 Connection establ", "ished\r\n\r",
                                            "\n"}
                             << "TLS handshake failed" << true;
        QTest::newRow("407") << QStringList{"HTTP/1.1 407 Proxy Authentication Required\r\n",
                                            "Proxy-Authenticate: Basic\r\n", "\r\n"}
                             << "proxy 127.0.0.1:" << false;
        QTest::newRow("closed in the head")
            << QStringList{"HTTP/1.1 200 Conn"} << "proxy 127.0.0.1:" << false;
    }
    void tunnelAnswerInPieces() {
        QFETCH(QStringList, pieces);
        QFETCH(QString, error);
        QFETCH(bool, tunnelled);
        TScriptedServer proxy([pieces, tunnelled](TPeer& peer) {
            for (const QString& piece : pieces) {
                peer.Send(piece.toStdString());
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            if (tunnelled) // what comes through the tunnel is recorded, then it closes
                peer.ReadMore();
        });
        THttpOptions options = ShortTimeout(3000);
        options.Proxy = "http://127.0.0.1:" + std::to_string(proxy.Port());
        const THttpResult result = THttpClient(options).Get("https://127.0.0.1:9/router/rest?a=1");
        QCOMPARE(result.Kind, tunnelled ? EFailure::Tls : EFailure::Proxy);
        QVERIFY2(QString::fromStdString(result.Error).startsWith(error), result.Error.c_str());
        const std::string received = proxy.Requests(1).at(0);
        QVERIFY(received.starts_with("CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n"));
        // Past the head, only a TLS record (a handshake, 0x16) and only once the tunnel is open.
        const std::string after = received.substr(received.find("\r\n\r\n") + 4);
        QCOMPARE(!after.empty(), tunnelled);
        if (tunnelled)
            QCOMPARE(int(after[0]), 0x16);
    }

    void outcomes_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");

        QTest::newRow("200") << "200"
                             << "response:{\"a\":1}";
        QTest::newRow("203") << "203"
                             << "response:{\"a\":1}";
        QTest::newRow("404") << "404"
                             << "failure";
        QTest::newRow("500") << "500"
                             << "failure";
        QTest::newRow("401") << "401"
                             << "failure";
        QTest::newRow("304") << "304"
                             << "failure";
        QTest::newRow("200 empty body") << "empty"
                                        << "failure";
        QTest::newRow("refused connection") << "refused"
                                            << "failure";
        QTest::newRow("closed before headers") << "close"
                                               << "failure";
        QTest::newRow("closed inside the head") << "half head"
                                                << "failure";
        QTest::newRow("stalled before headers") << "stall head"
                                                << "failure";
        QTest::newRow("stalled inside the body") << "stall body"
                                                 << "failure";
        QTest::newRow("short body then close") << "short body"
                                               << "failure";
        QTest::newRow("closed inside a chunk") << "cut chunk"
                                               << "failure";
        QTest::newRow("not HTTP") << "garbage"
                                  << "failure";
        QTest::newRow("last chunk cut, then close") << "cut last chunk"
                                                    << "failure";
        QTest::newRow("interim answer only, then close") << "only 100"
                                                         << "failure";
        QTest::newRow("101 is no interim answer") << "101"
                                                  << "failure";
        QTest::newRow("endless interim answers") << "many 100"
                                                 << "failure";
    }
    void outcomes() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        const std::string k = kind.toStdString();
        TScriptedServer server([k](TPeer& peer) {
            const std::string body = "{\"a\":1}";
            if (k == "close")
                return;
            if (k == "half head")
                peer.Send("HTTP/1.1 200 OK\r\nContent-Le");
            else if (k == "stall head")
                peer.DrainUntilClosed();
            else if (k == "stall body") {
                peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":");
                peer.DrainUntilClosed();
            } else if (k == "short body")
                peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":");
            else if (k == "cut last chunk")
                peer.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n");
            else if (k == "only 100")
                peer.Send("HTTP/1.1 100 Continue\r\n\r\n");
            else if (k == "101")
                peer.Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n" +
                          Answer(200, body));
            else if (k == "many 100") {
                std::string interim;
                for (int i = 0; i < 20; ++i)
                    interim += "HTTP/1.1 100 Continue\r\n\r\n";
                peer.Send(interim + Answer(200, body));
            } else if (k == "cut chunk")
                peer.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab");
            else if (k == "empty")
                peer.Send(Answer(200, ""));
            else if (k == "garbage")
                peer.Send("SSH-2.0-OpenSSH\r\n\r\n");
            else if (k == "304")
                peer.Send("HTTP/1.1 304 Not Modified\r\n\r\n");
            else
                peer.Send(Answer(std::stoi(k), body, "Content-Type: application/json\r\n"));
        });
        const std::string url =
            k == "refused"
                ? "http://127.0.0.1:" + std::to_string(TScriptedServer::ClosedPort()) + "/r?"
                : server.Url("/router/rest?");
        QCOMPARE(Search(url, "q=1"), QStringList{expected});
    }

    void readTimeoutIsPerWait() {
        // Four pieces 400 ms apart: the whole transfer outlasts the 1500 ms
        // timeout, no single wait does.
        TScriptedServer server([](TPeer& peer) {
            peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
            for (const char* piece : {"a", "b", "c", "d"}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                peer.Send(piece);
            }
        });
        const THttpResult result = HttpGet(server.Url("/"), ShortTimeout(1500));
        QVERIFY2(result.Ok, result.Error.c_str());
        QCOMPARE(result.Body, std::string("abcd"));
    }

    void redirects_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("hops");
        QTest::addColumn<QString>("expected");

        QTest::newRow("302 once") << 302 << 1 << "response:end";
        QTest::newRow("301") << 301 << 1 << "response:end";
        QTest::newRow("303") << 303 << 2 << "response:end";
        QTest::newRow("307") << 307 << 3 << "response:end";
        QTest::newRow("308") << 308 << 3 << "response:end";
        QTest::newRow("14 in a row") << 302 << 14 << "response:end";
        QTest::newRow("15 in a row") << 302 << 15 << "failure";
        QTest::newRow("200 with Location is followed") << 200 << 2 << "response:end";
        QTest::newRow("201 with Location is not") << 201 << 1 << "response:hop";
    }
    void redirects() {
        QFETCH(int, status);
        QFETCH(int, hops);
        QFETCH(QString, expected);
        std::vector<std::string> answers;
        for (int i = 1; i <= hops; ++i)
            answers.push_back(
                Answer(status, "hop", "Location: /hop/" + std::to_string(i) + "\r\n"));
        answers.push_back(Answer(200, "end"));
        TScriptedServer server(Sequence(answers));
        QCOMPARE(Search(server.Url("/router/rest?"), "q=1"), QStringList{expected});

        // Each redirect is requested with GET at the Location given.
        // The 15th redirect in a row is not followed.
        const std::size_t sent = status == 201 ? 1 : std::size_t(std::min(hops + 1, 15));
        const auto requests = server.Requests(sent);
        QCOMPARE(requests.size(), sent);
        for (std::size_t i = 1; i < requests.size(); ++i)
            QVERIFY2(requests[i].starts_with("GET /hop/" + std::to_string(i) + " HTTP/1.1\r\n"),
                     requests[i].c_str());
    }

    void cookieOnlyOnRedirectsOfTheSameFetch() {
        TScriptedServer server(Sequence({
            Answer(302, "", "Set-Cookie: sid=abc; Path=/; HttpOnly\r\nLocation: /next\r\n"),
            Answer(302, "", "Set-Cookie: sid=def\r\nSet-Cookie: lang=zh\r\nLocation: /last\r\n"),
            Answer(200, "done"),
        }));
        QVERIFY(HttpGet(server.Url("/first")).Ok);
        QVERIFY(HttpGet(server.Url("/again")).Ok); // a new fetch starts without cookies

        const auto requests = server.Requests(4);
        QCOMPARE(requests.size(), std::size_t(4));
        const auto cookieLine = [](const std::string& request) {
            const auto at = request.find("\r\nCookie: ");
            return at == std::string::npos
                       ? std::string()
                       : request.substr(at + 2, request.find("\r\n", at + 2) - at - 2);
        };
        QCOMPARE(cookieLine(requests[0]), std::string());
        QCOMPARE(cookieLine(requests[1]), std::string("Cookie: sid=abc"));
        QCOMPARE(cookieLine(requests[2]), std::string("Cookie: lang=zh; sid=def"));
        QCOMPARE(cookieLine(requests[3]), std::string());
        // The cookie follows the fixed headers, just before the empty line.
        QVERIFY(requests[1].ends_with("SV1)\r\nCookie: sid=abc\r\n\r\n"));
    }

    void cookieDeletionAndLimit_data() {
        QTest::addColumn<QString>(
            "secondSetCookies"); // Set-Cookie values of the second hop, "|"-separated
        QTest::addColumn<QString>("cookieLine"); // Cookie line of the third request, or "failure"
        QTest::newRow("Max-Age=0 deletes") << "sid=; Max-Age=0"
                                           << "lang=zh";
        QTest::newRow("negative Max-Age deletes") << "sid=x; Max-Age=-5"
                                                  << "lang=zh";
        QTest::newRow("past Expires deletes") << "sid=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"
                                              << "lang=zh";
        QTest::newRow("old cookie date form") << "sid=x; expires=Thu, 01-Jan-1970 00:00:01 GMT"
                                              << "lang=zh";
        QTest::newRow("Max-Age wins over a past Expires")
            << "sid=new; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60"
            << "lang=zh; sid=new";
        QTest::newRow("future Expires keeps") << "sid=new; Expires=Fri, 01 Jan 2100 00:00:00 GMT"
                                              << "lang=zh; sid=new";
        QString flood;
        for (int i = 0; i < 400; ++i)
            flood += QStringLiteral("c%1=%2|").arg(i).arg(QString(40, 'v'));
        flood.chop(1);
        QTest::newRow("a flood ends the fetch") << flood << "failure";
    }
    void cookieDeletionAndLimit() {
        QFETCH(QString, secondSetCookies);
        QFETCH(QString, cookieLine);
        std::string headers;
        for (const QString& c : secondSetCookies.split('|'))
            headers += "Set-Cookie: " + c.toStdString() + "\r\n";
        TScriptedServer server(Sequence({
            Answer(302, "", "Set-Cookie: sid=abc\r\nSet-Cookie: lang=zh\r\nLocation: /b\r\n"),
            Answer(302, "", headers + "Location: /c\r\n"),
            Answer(200, "done"),
        }));
        const THttpResult result = HttpGet(server.Url("/a"));
        if (cookieLine == "failure") {
            QVERIFY(!result.Ok);
            QVERIFY(result.Error.find("cookies") != std::string::npos);
            return;
        }
        QVERIFY2(result.Ok, result.Error.c_str());
        const auto requests = server.Requests(3);
        QCOMPARE(requests.size(), std::size_t(3));
        const auto at = requests[2].find("\r\nCookie: ");
        QVERIFY(at != std::string::npos);
        QCOMPARE(QString::fromStdString(
                     requests[2].substr(at + 10, requests[2].find("\r\n", at + 2) - at - 10)),
                 cookieLine);
    }

    void locationWithSpacesOnTheWire() {
        TScriptedServer server(Sequence({
            Answer(302, "", "Location: /ok x\tInjected: yes\r\n"),
            Answer(200, "done"),
        }));
        QVERIFY(HttpGet(server.Url("/")).Ok);
        const auto requests = server.Requests(2);
        QCOMPARE(requests.size(), std::size_t(2));
        QVERIFY2(requests[1].starts_with("GET /ok%20x%09Injected:%20yes HTTP/1.1\r\nConnection: "),
                 requests[1].c_str());
    }

    void cookieNotSentToAnotherHost() {
        TScriptedServer other([](TPeer& peer) { peer.Send(Answer(200, "other")); });
        const std::string elsewhere = "http://localhost:" + std::to_string(other.Port()) + "/x";
        TScriptedServer server(
            Sequence({Answer(302, "", "Set-Cookie: sid=abc\r\nLocation: " + elsewhere + "\r\n")}));
        const THttpResult result = HttpGet(server.Url("/"));
        QCOMPARE(result.Body, std::string("other"));
        QCOMPARE(result.Redirects, 1);
        const auto requests = other.Requests(1);
        QCOMPARE(requests.size(), std::size_t(1));
        QVERIFY(requests[0].find("Cookie") == std::string::npos);
    }

    void charsets_data() {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // decoded text, or "failure"

        const QByteArray utf8 = QString("价格 café").toUtf8();
        const QByteArray gbk = QByteArray::fromHex("bcdbb8f1"); // 价格
        QTest::newRow("utf-8 named") << "text/javascript;charset=UTF-8" << utf8 << "价格 café";
        QTest::newRow("utf-8 not named: latin-1")
            << "text/javascript" << QByteArray("caf\xc3\xa9") << "cafÃ©";
        QTest::newRow("no content type: latin-1") << "" << QByteArray("\xe9t\xe9") << "été";
        QTest::newRow("utf-8 quoted, spaced, any case")
            << "text/html; Charset = \"utf-8\"" << utf8 << "价格 café";
        QTest::newRow("gbk") << "text/html; charset=GBK" << gbk << "价格";
        QTest::newRow("gb2312") << "text/html;charset=gb2312" << gbk << "价格";
        QTest::newRow("gb18030 four-byte")
            << "text/html;charset=GB18030" << QByteArray::fromHex("8139ee39") << "㐀";
        QTest::newRow("iso-8859-1") << "text/plain;charset=ISO-8859-1" << QByteArray("\xb0") << "°";
        QTest::newRow("unknown name: latin-1")
            << "text/plain;charset=x-klingon" << QByteArray("\xb0") << "°";
        QTest::newRow("no BOM sniffing") << "text/plain" << QByteArray("\xef\xbb\xbfok") << "ï»¿ok";
        QTest::newRow("bad utf-8")
            << "text/plain;charset=utf-8" << QByteArray("a\xff") << "failure";
        QTest::newRow("bad gbk") << "text/plain;charset=gbk" << QByteArray("a\xff") << "failure";
        QTest::newRow("windows-1252")
            << "text/plain; charset=windows-1252" << QByteArray("\x80 \x93q\x94") << "€ “q”";
        QTest::newRow("big5") << "text/plain; charset=Big5" << QByteArray::fromHex("a4a4a4e5")
                              << "中文";
        QTest::newRow("utf-16le") << "text/plain; charset=UTF-16LE"
                                  << QByteArray::fromHex("2d4e8765") << "中文";
        QTest::newRow("bad big5") << "text/plain; charset=big5" << QByteArray("\xa4") << "failure";
    }
    void charsets() {
        QFETCH(QString, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        const std::string header = contentType.isEmpty()
                                       ? std::string()
                                       : "Content-Type: " + contentType.toStdString() + "\r\n";
        TScriptedServer server(Sequence({Answer(200, body.toStdString(), header)}));
        const QStringList events = Search(server.Url("/router/rest?"), "q=1");
        QCOMPARE(events, QStringList{expected == "failure" ? expected : "response:" + expected});
    }

    void framing_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("body");

        const std::string big(300000, 'x');
        QTest::newRow("content-length")
            << QByteArray::fromStdString(Answer(200, "hello")) << QByteArray("hello");
        QTest::newRow("chunked") << QByteArray::fromStdString(Chunked({"hel", "lo", " world"}))
                                 << QByteArray("hello world");
        QTest::newRow("chunked, large") << QByteArray::fromStdString(Chunked({big, big}))
                                        << QByteArray::fromStdString(big + big);
        QTest::newRow("close-delimited")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end")
            << QByteArray("to the end");
        QTest::newRow("close-delimited, large")
            << QByteArray::fromStdString("HTTP/1.1 200 OK\r\n\r\n" + big)
            << QByteArray::fromStdString(big);
        QTest::newRow("http/1.0") << QByteArray("HTTP/1.0 200 OK\r\n\r\nold") << QByteArray("old");
        // Interim answers are skipped; the answer after them counts.
        QTest::newRow("100 Continue first")
            << QByteArray::fromStdString("HTTP/1.1 100 Continue\r\n\r\n" + Answer(200, "real"))
            << QByteArray("real");
        QTest::newRow("102 and 103 with headers first")
            << QByteArray::fromStdString("HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early "
                                         "Hints\r\nLink: </x>\r\n\r\n" +
                                         Chunked({"real"}))
            << QByteArray("real");
    }
    void framing() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, body);
        TScriptedServer server(Sequence({answer.toStdString()}));
        const THttpResult result = HttpGet(server.Url("/"));
        QVERIFY2(result.Ok, result.Error.c_str());
        QCOMPARE(QByteArray::fromStdString(result.Body), body);
    }

    void bodyLimit() {
        TScriptedServer server(Sequence({Answer(200, std::string(5000, 'x'))}));
        THttpOptions options;
        options.BodyLimit = 4096;
        QVERIFY(!HttpGet(server.Url("/"), options).Ok);
    }

    void overlappingSearches_data() {
        QTest::addColumn<int>("olderStatus");
        QTest::newRow("older answers last with a body") << 200;
        QTest::newRow("older fails last") << 500;
    }
    void overlappingSearches() {
        QFETCH(int, olderStatus);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        TScriptedServer server([&, released](TPeer& peer) {
            if (peer.Target().find("older") != std::string::npos) {
                released.wait();
                peer.Send(Answer(olderStatus, "older"));
            } else {
                peer.Send(Answer(200, "newer", "Content-Type: text/html\r\n"));
            }
        });
        TRecordingView view;
        TSearchDispatcher dispatcher(view, ShortTimeout(20000));
        dispatcher.Start(server.Url("/router/rest?"), "q=older");
        dispatcher.Start(server.Url("/router/rest?"), "q=newer");
        // The overtaken search is closed at once, and its end is not shown.
        QTRY_COMPARE_WITH_TIMEOUT(dispatcher.Running(), 0, 20000);
        release.set_value();
        QTRY_COMPARE_WITH_TIMEOUT(dispatcher.Running(), 0, 20000);
        QCOMPARE(view.Events, QStringList{"response:newer"});
        QCOMPARE(view.ContentTypes, QStringList{"text/html"});
        QCOMPARE(server.Requests(2).size(), std::size_t(2)); // both were sent
    }

    // The fetch error reaches the view and the log; the view's status line
    // itself is the window's business.
    // The view gets the Chinese reason (what to do), the log the English one.
    void failureReasons_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("userReason"); // its start
        QTest::newRow("refused") << "refused"
                                 << "cannot connect to 127.0.0.1: Connection refused"
                                 << "无法连接到 127.0.0.1:PORT：连接被拒绝。";
        QTest::newRow("404") << "404"
                             << "HTTP status 404"
                             << "服务器拒绝了请求（HTTP 404）：请检查 router";
        QTest::newRow("stalled") << "stall"
                                 << "read timed out"
                                 << "服务器 127.0.0.1:PORT 长时间没有应答";
    }
    void failureReasons() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QString, userReason);
        TScriptedServer server([kind](TPeer& peer) {
            if (kind == "stall")
                peer.DrainUntilClosed();
            else
                peer.Send(Answer(404, "no"));
        });
        const int port = kind == "refused" ? TScriptedServer::ClosedPort() : server.Port();
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/router/rest?";
        TFetchLog log;
        TRecordingView view;
        TSearchDispatcher dispatcher(view, ShortTimeout(300));
        dispatcher.Start(url, "q=1");
        QTRY_COMPARE_WITH_TIMEOUT(dispatcher.Running(), 0, 20000);
        QCOMPARE(view.Events, QStringList{"failure"});
        QCOMPARE(view.Reasons.size(), 1);
        QVERIFY2(view.Reasons[0].startsWith(userReason.replace("PORT", QString::number(port))),
                 qPrintable(view.Reasons[0]));
        QCOMPARE(log.Taken(), QStringList{"warning: search failed: " + reason});
    }

    // Only the newest search's failure is the user's: an overtaken one is not warned about.
    void overtakenFailureNotWarned() {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        TScriptedServer server([released](TPeer& peer) {
            if (peer.Target().find("older") != std::string::npos) {
                released.wait();
                peer.Send(Answer(500, "older"));
            } else {
                peer.Send(Answer(200, "newer"));
            }
        });
        TFetchLog log;
        TRecordingView view;
        TSearchDispatcher dispatcher(view, ShortTimeout(20000));
        dispatcher.Start(server.Url("/router/rest?"), "q=older");
        dispatcher.Start(server.Url("/router/rest?"), "q=newer");
        // The older search is closed when the newer starts, or fails with 500.
        release.set_value();
        QTRY_COMPARE_WITH_TIMEOUT(dispatcher.Running(), 0, 20000);
        QCOMPARE(view.Events, QStringList{"response:newer"});
        QCOMPARE(log.Taken().filter("warning:"), QStringList());
    }

    // At debug level each request is logged, its signature hidden, and the
    // worker's start and end (the stages of a search are timed by them).
    void requestLoggedWithoutSign() {
        TScriptedServer server(Sequence({Answer(200, "body")}));
        const std::string query = "app_key=12345678&sign=0A1B2C3D4E5F60718293A4B5C6D7E8F9&v=2.0";
        {
            TFetchLog quiet; // debug is off unless asked for
            QCOMPARE(Search(server.Url("/router/rest?"), query), QStringList{"response:body"});
            QCOMPARE(quiet.Taken(), QStringList());
        }
        TFetchLog log(QStringLiteral("vendrix.fetch.debug=true"));
        QCOMPARE(Search(server.Url("/router/rest?"), query), QStringList{"response:body"});
        const QStringList expected{"debug: GET " +
                                       QString::fromStdString(server.Url("/router/rest?")) +
                                       "app_key=12345678&sign=(hidden)&v=2.0",
                                   "debug: fetch running", "debug: fetch ended"};
        QCOMPARE(log.Taken(), expected);
    }

    void withoutSign_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("last") << "http://h/router/rest?a=1&sign=ABC"
                              << "http://h/router/rest?a=1&sign=(hidden)";
        QTest::newRow("first") << "http://h/r?sign=ABC&a=1"
                               << "http://h/r?sign=(hidden)&a=1";
        QTest::newRow("sign_method kept") << "http://h/r?sign_method=md5&sign=ABC"
                                          << "http://h/r?sign_method=md5&sign=(hidden)";
        QTest::newRow("value naming sign kept") << "http://h/r?q=sign%3DA&x=sign=B"
                                                << "http://h/r?q=sign%3DA&x=sign=B";
        QTest::newRow("empty sign") << "http://h/r?sign=&a="
                                    << "http://h/r?sign=(hidden)&a=";
        QTest::newRow("no query") << "http://h/r"
                                  << "http://h/r";
        QTest::newRow("empty entries") << "http://h/r?&&sign=A&"
                                       << "http://h/r?&&sign=(hidden)&";
        QTest::newRow("user info") << "http://bob:RouterPW@h/r?a=1&sign=ABC"
                                   << "http://****@h/r?a=1&sign=(hidden)";
        QTest::newRow("user only") << "https://bob@h:81/r"
                                   << "https://****@h:81/r";
        QTest::newRow("@ in the query is no user info") << "http://h/r?a=b@c"
                                                        << "http://h/r?a=b@c";
        QTest::newRow("@ in the password") << "http://bob:p@ss@h/r"
                                           << "http://****@h/r";
    }
    void withoutSign() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(WithoutSign(url.toStdString())), expected);
    }

    // A refused address reaches the log masked and escaped: signature and
    // user info hidden, control bytes written as escapes.
    void refusedRouterLoggedMasked_data() {
        QTest::addColumn<QString>("router");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("logged");
        QTest::newRow("user info") << "http://bob:RouterPW@127.0.0.1:1/router/rest?"
                                   << "a=1&sign=0A1B2C"
                                   << "http://****@127.0.0.1:1/router/rest?a=1&sign=(hidden) "
                                      "(the address has user info (user:password@))";
        QTest::newRow("control bytes")
            << "http://bob@127.0.0.1:1/router/rest?"
            << "a=\x1b[31m\n&sign=0A1B2C"
            << "http://****@127.0.0.1:1/router/rest?a=\\x1b[31m\\n&sign=(hidden) "
               "(not an http:// or https:// address)";
    }
    void refusedRouterLoggedMasked() {
        QFETCH(QString, router);
        QFETCH(QString, query);
        QFETCH(QString, logged);
        TFetchLog log;
        QCOMPARE(Search(router.toStdString(), query.toStdString()), QStringList{"failure"});
        QCOMPARE(log.Taken(), QStringList{"warning: search failed: not an http URL: " + logged});
    }

    // ca_file is read without blocking, certificates only: a FIFO put in its
    // place fails the search at once rather than hanging every search.
    void caFileRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("fifo") << "fifo"
                              << "is not a regular file";
        QTest::newRow("private key") << "key"
                                     << "holds a private key: ca_file takes certificates only";
        QTest::newRow("too large") << "large"
                                   << "is larger than 4 MB";
    }
    void caFileRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = dir.filePath("ca.pem");
        const QByteArray native = QFile::encodeName(path);
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            if (kind == "key")
                out.write("-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIBtUvXCb1gYp0nC4Zp1sVq"
                          "3rRtM+6bE9kqvD3Z3yJ9xk\n-----END PRIVATE KEY-----\n");
            else
                out.write(QByteArray((4 << 20) + 1, '\n'));
        }
        TScriptedServer server([](TPeer& peer) { peer.Send(Answer(200, "never")); });
        THttpOptions options = ShortTimeout();
        options.CaFile = path.toStdString();
        const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/r?a=1";
        auto result = std::async(std::launch::async, [&] { return HttpGet(url, options); });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked reader go, so the test can end.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            QFAIL("the fetch hangs on the ca_file");
        }
        const THttpResult got = result.get();
        QCOMPARE(got.Kind, EFailure::Certificate);
        QCOMPARE(QString::fromStdString(got.Error), "cannot read ca_file " + path + ": " + why);
    }

    void overtakenSearchLetsGoAtOnce() {
        // The older search's server drips nothing: without closing its
        // connection the worker would wait for the whole read timeout.
        std::atomic<bool> olderClosed = false;
        TScriptedServer server([&](TPeer& peer) {
            if (peer.Target().find("older") != std::string::npos) {
                peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{");
                peer.DrainUntilClosed(); // returns when the client closes
                olderClosed = true;
            } else {
                peer.Send(Answer(200, "newer"));
            }
        });
        TRecordingView view;
        TSearchDispatcher dispatcher(view, ShortTimeout(600000));
        dispatcher.Start(server.Url("/router/rest?"), "q=older");
        QTRY_COMPARE_WITH_TIMEOUT(server.Requests().size(), std::size_t(1), 20000);
        dispatcher.Start(server.Url("/router/rest?"), "q=newer");
        QTRY_COMPARE_WITH_TIMEOUT(dispatcher.Running(), 0, 20000);
        QVERIFY(olderClosed);
        QCOMPARE(view.Events, QStringList{"response:newer"});
    }

    void workerDeletesItselfAfterCompletion() {
        TScriptedServer server(Sequence({Answer(200, "body")}));
        TFetchResult seen;
        bool onUiThread = false;
        QPointer<TSearch> worker =
            new TSearch(server.Url("/router/rest?"), "q=1", [&](TFetchResult&& r) {
                seen = r;
                onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            });
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 20000);
        QVERIFY(onUiThread);
        QVERIFY(seen.Ok);
        QCOMPARE(seen.Body, std::string("body"));
    }
};

QTEST_GUILESS_MAIN(TestFetch)
#include "tst_fetch.moc"
