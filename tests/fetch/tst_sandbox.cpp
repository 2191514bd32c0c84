/*
 * Tests the sandbox server on two levels: in process, by building signed queries the way the
 * client does and passing them straight to HandleRouter, and as a program, by starting the
 * vendrix-sandbox binary and talking HTTP to it. Most in-process tests share one fixed clock
 * (kNow), the default credentials and the default item set, so answers can be checked against the
 * items themselves through ItemOf and Expected. Quotas and faults go through a TGate passed to
 * HandleRouter. The network tests start a TSandboxServer or a QProcess and read its port either
 * from Start() or from its first output line.
 */
#include "Router.h"
#include "Server.h"
#include "TestPaths.h"

#include "fetch/Http.h"
#include "fetch/Logging.h"
#include "search/Mapping.h"
#include "search/PlatformTime.h"
#include "search/Query.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include <sys/prctl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vendrix;
using namespace vendrix::sandbox;

// Lets TParams serve as a QTest data column, which checks_data and itemGet_data need.
Q_DECLARE_METATYPE(vendrix::sandbox::TParams)

namespace {

// A sandbox started by a test must not outlive the test process.
void DieWithParent(QProcess& process) {
    // The modifier runs in the child between fork and exec, so the kernel sends SIGKILL to the
    // sandbox as soon as the test process dies, even if it crashes.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// The one clock the in-process router calls use, both to build timestamps and as the router's
// "now", so those calls never depend on the real time.
const QDateTime kNow(QDate(2026, 3, 14), QTime(15, 9, 26));
const TCredentials kCredentials = DefaultCredentials();

const TItemSet& Items() {
    // Built on first use and kept for the whole run, so the large default set is generated only
    // once for all tests.
    static const std::shared_ptr<const TItemSet> items = DefaultItemSet();
    return *items;
}

// A search of nothing in particular: every filter empty, big pages.
search::TSearchState Blank() {
    search::TSearchState s;
    s.PageNo = 1;
    // 200 is the largest page size the router accepts; the "page_size 201" row is refused with
    // code 41.
    s.PageSize = 200;
    return s;
}

// The search the window makes at start-up.
search::TSearchState StartUp() {
    search::TSearchState s;
    s.PageNo = 1;
    // Applies the mapping of an all-default control snapshot; the tests expect this search to
    // match at least 200 items and to return 40 per page.
    search::ApplyMapping(search::TControlSnapshot{}, s);
    return s;
}

// Signs an already built parameter string as the client does.
TParams SignedParams(const std::string& paramString, const std::string& secret) {
    // Appends "sign=" plus the signature of the unchanged string, URL-encodes the whole, and
    // parses it back into entries, so an edited parameter string still carries a valid signature.
    return ParseQuery(
        search::UrlEncode(paramString + "sign=" + search::BuildSign(paramString, secret), true));
}

TParams Request(const search::TSearchState& s, const QDateTime& at = kNow,
                const TCredentials& as = kCredentials) {
    // Round-trips the client's full query text through ParseQuery, so the router sees exactly the
    // entries the client would send.
    return ParseQuery(search::BuildQuery(s, as.AppKey, as.AppSecret, at));
}

QJsonObject Answer(const TParams& params, const TItemSet& items = Items()) {
    // The host "sandbox:1" is what the router writes into each pic_url, which itemMembers and
    // itemGetFields check.
    const TRouterAnswer answer = HandleRouter(items, kCredentials, params, "sandbox:1", kNow);
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer.Json)).object();
}

// taobao.item.get of `numIid` as the client asks for it.
TParams ItemGet(const std::string& numIid, const QDateTime& at = kNow,
                const TCredentials& as = kCredentials) {
    // Builds the item.get query with a valid signature; ItemGetEdited is the variant whose string
    // can be changed before signing.
    return ParseQuery(search::BuildItemGetQuery(numIid, as.AppKey, as.AppSecret, at));
}

// The same with its parameter string changed by `edit`, then signed.
TParams ItemGetEdited(const std::string& numIid, const std::function<void(std::string&)>& edit) {
    // Uses the same timestamp text as kNow, so only the edit differs from a valid request.
    std::string params =
        search::BuildItemGetParamString(numIid, kCredentials.AppKey, search::FormatTimestamp(kNow));
    edit(params);
    return SignedParams(params, kCredentials.AppSecret);
}

QJsonObject ItemOfGet(const QJsonObject& answer) {
    // Gives an empty object when the answer is an error, so field checks fail instead of throwing.
    return answer["item_get_response"]["item"].toObject();
}

// The platform's way of writing a time, worked out with Qt's time zones.
QString BeijingTime(std::int64_t epochSeconds) {
    // Formats in the Asia/Shanghai zone, independent of the zone the tests run in.
    return QDateTime::fromSecsSinceEpoch(epochSeconds, QTimeZone("Asia/Shanghai"))
        .toString("yyyy-MM-dd HH:mm:ss");
}

QJsonArray ItemsOf(const QJsonObject& answer) {
    return answer["items_search_response"]["item_search"]["items"]["item"].toArray();
}

int Total(const QJsonObject& answer) {
    // A missing total gives -1, which no valid count equals.
    return answer["items_search_response"]["total_results"].toInt(-1);
}

// What every error answer carries besides code and msg; empty when all is there.
QString MissingErrorFields(const QJsonObject& answer) {
    // Returns the names of absent fields separated by spaces, for example "sub_msg request_id", so
    // a failed comparison shows what is missing.
    const QJsonObject e = answer["error_response"].toObject();
    QStringList missing;
    for (const char* field : {"msg", "sub_code", "sub_msg"})
        if (e[field].toString().isEmpty())
            missing << field;
    // request_id must be exactly 13 characters of digits and lowercase letters.
    if (!QRegularExpression("^[0-9a-z]{13}$").match(e["request_id"].toString()).hasMatch())
        missing << "request_id";
    return missing.join(' ');
}

const TItem& ItemOf(const QJsonValue& v) {
    // Throws rather than return null, so an iid the set does not hold fails the test loudly.
    const TItem* item = Items().FindItem(v["iid"].toString().toStdString());
    if (!item)
        throw std::runtime_error("unknown iid in the answer");
    return *item;
}

std::string TitleWithoutMarks(QString title) {
    // Strips the highlight tags that HighlightTitle puts around matched words, giving back the
    // stored title.
    return title.remove("<span class=H>").remove("</span>").toStdString();
}

// The test's own reading of a filter, checked against the data of each item.
bool Expected(const TItem& item, const QString& param, const QString& value) {
    // An independent oracle for the filters, so filters() can count matches over the whole set and
    // compare them with the router's total.
    const std::string v = value.toStdString();
    const TCity& city = Cities()[item.City];
    if (param == "q") {
        for (const QString& word : value.split(' ', Qt::SkipEmptyParts))
            if (item.Title.find(word.toStdString()) == std::string::npos)
                return false;
        return true;
    }
    if (param == "cid") {
        // Walks from the item's leaf up through its parents until the index -1, so an item matches
        // any of its ancestors' ids as well as its own leaf's.
        for (int c = int(item.Category); c != -1; c = Items().Categories()[c].Parent)
            if (Items().Categories()[c].Id == v)
                return true;
        return false;
    }
    // Bounds are compared in cents and rounded, so "99.5" becomes 9950 and no floating-point error
    // decides an edge.
    if (param == "start_price")
        return item.PriceCents >= std::llround(value.toDouble() * 100);
    if (param == "end_price")
        return item.PriceCents <= std::llround(value.toDouble() * 100);
    if (param == "start_score")
        return item.Score >= value.toInt();
    if (param == "end_score")
        return item.Score <= value.toInt();
    // One parameter matches either the city or the province, which is why both "杭州" and "浙江" are
    // rows in filters_data.
    if (param == "location.city")
        return city.City == v || city.State == v;
    if (param == "stuff_status")
        return StuffName(item.Stuff) == v;
    // For these flag parameters the filter value is not read: an item matches when its flag is
    // set, so "4" for promoted_service only means the service is on.
    const std::map<QString, bool> flags = {
        {"is_mall", item.Mall},
        {"is_cod", item.Cod},
        {"one_station", item.OneStation},
        {"is_prepay", item.Prepay},
        {"promoted_service", item.PromotedService},
        {"genuine_security", item.GenuineSecurity},
        {"ww_status", item.WwOnline},
    };
    // at() throws for a parameter with no entry, so a filter row with no oracle here fails instead
    // of silently matching.
    return flags.at(param);
}

void Set(search::TSearchState& s, const QString& param, const QString& value) {
    // ParamValue gives the search-state field for a query parameter name; a name it does not know
    // fails the test, and the QVERIFY2 returns from Set before the dereference.
    std::string* field = search::ParamValue(s, param.toStdString());
    QVERIFY2(field, qPrintable(param));
    *field = value.toStdString();
}

// A TCP connection to `port` on the loopback address; -1 when it fails.
int ConnectLoopback(int port) {
    // If socket() fails, its negative result falls through the check below and is returned as it
    // is.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Closes the descriptor when connect fails, so no descriptor leaks on the -1 path.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` as it stands and returns everything the server answers.
std::string RawExchange(int port, const std::string& request) {
    // Reads until the server closes the connection, so the request must end with "Connection:
    // close" or the call blocks until the server gives up on the connection.
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return {};
    std::string answer;
    // A short send skips the read and returns whatever is empty; MSG_NOSIGNAL turns a closed peer
    // into an error instead of SIGPIPE.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return answer;
}

// Sends one byte on each of `fds` every 200 ms until stopped.
class TDripper {
public:
    // The lambda owns its copy of the descriptors; MSG_DONTWAIT keeps a full send buffer from
    // blocking the thread, so a stop request is seen within about 200 ms.
    explicit TDripper(std::vector<int> fds)
        : Thread([this, fds = std::move(fds)](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  for (int fd : fds)
                      ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
              }
          }) {}
    void Stop() {
        // Stop is needed before the descriptors are closed, or the thread could still be sending
        // on them.
        Thread.request_stop();
        Thread.join();
    }

private:
    std::jthread Thread;
};

// Reads the sandbox's first line and gives the port it listens on; 0 when
// the line is not "listening on http://127.0.0.1:PORT".
int ListeningPort(QProcess& sandbox) {
    // Allows up to 20 s for the first output, since generating the item set can take time before
    // the program listens.
    if (!sandbox.waitForStarted() || !sandbox.waitForReadyRead(20000))
        return 0;
    const QString line = QString::fromUtf8(sandbox.readLine()).trimmed();
    const auto match =
        QRegularExpression("^listening on http://127\\.0\\.0\\.1:(\\d+)$").match(line);
    // Any other first line, a failed match or no output gives 0, which callers reject with
    // QVERIFY(port > 0).
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString SandboxBinary() {
    // VENDRIX_SANDBOX_BIN overrides the built binary's path for every program test.
    return qEnvironmentVariable(
        "VENDRIX_SANDBOX_BIN", vendrix::testing::BinaryPath(QStringLiteral("bin/vendrix-sandbox")));
}

} // namespace

class TestSandbox : public QObject {
    Q_OBJECT

private slots:
    // Each row is a request and the error code the router must give, 0 meaning a search answer.
    void checks_data() {
        QTest::addColumn<TParams>("params");
        QTest::addColumn<int>("code"); // 0: a search answer

        // One start-up search state shared by the rows, so each row differs from "valid" by one
        // change.
        const search::TSearchState s = StartUp();
        const std::string secret = kCredentials.AppSecret;
        const std::string ts = search::FormatTimestamp(kNow);
        const std::string paramString = search::BuildParamString(s, kCredentials.AppKey, ts);

        QTest::newRow("valid") << Request(s) << 0;
        // Nine minutes off in either direction passes and eleven fails; clockOfTheServer narrows
        // the limit by refusing a query 601 s old.
        QTest::newRow("9 minutes old") << Request(s, kNow.addSecs(-9 * 60)) << 0;
        QTest::newRow("9 minutes ahead") << Request(s, kNow.addSecs(9 * 60)) << 0;
        QTest::newRow("11 minutes old") << Request(s, kNow.addSecs(-11 * 60)) << 31;
        QTest::newRow("11 minutes ahead") << Request(s, kNow.addSecs(11 * 60)) << 31;
        {
            // Replaces only the value, so the signature no longer matches, but code 31 shows the
            // timestamp is checked and refused first.
            TParams p = Request(s);
            for (auto& [name, value] : p)
                if (name == "timestamp")
                    value = "14/03/2026 15:09";
            QTest::newRow("unreadable timestamp") << p << 31;
        }
        {
            TParams p = Request(s);
            // The sign entry is the last one; flipping its final character between 'A' and 'B'
            // always changes it.
            p.back().second.back() = p.back().second.back() == 'A' ? 'B' : 'A';
            QTest::newRow("tampered signature") << p << 25;
        }
        {
            // page_no is changed after the query was signed, so the signature covers the old value
            // and the call is refused with 25.
            TParams p = Request(s);
            for (auto& [name, value] : p)
                if (name == "page_no")
                    value = "2";
            QTest::newRow("value changed after signing") << p << 25;
        }
        QTest::newRow("wrong secret")
            << Request(s, kNow, {kCredentials.AppKey, std::string(32, 'f')}) << 25;
        // A key the router does not know gives 29 even though the signature is computed with the
        // right secret.
        QTest::newRow("wrong key") << Request(s, kNow, {"12345678", secret}) << 29;
        {
            std::string other = paramString;
            // 19 is the length of "taobao.items.search"; the changed string is re-signed, so only
            // the method name is wrong.
            other.replace(other.find("taobao.items.search"), 19, "taobao.items.get");
            QTest::newRow("wrong method") << SignedParams(other, secret) << 22;
        }
        {
            TParams p = Request(s);
            // A request without any sign entry gives 24, which is not the same code as a wrong
            // signature.
            std::erase_if(p, [](const auto& e) { return e.first == "sign"; });
            QTest::newRow("no signature") << p << 24;
        }
        {
            // Signed over sorted entries although sent in another order.
            TParams p = Request(s);
            // Reverses every entry but the last, so the sign entry stays at the end while the
            // others arrive out of order.
            std::reverse(p.begin(), p.end() - 1);
            QTest::newRow("entries sent unsorted") << p << 0;
        }
        // Builds a request with one search field set, as the window would send it.
        const auto with = [&](const char* param, const char* value) {
            search::TSearchState t = s;
            Set(t, param, value);
            return Request(t);
        };
        // Spaces, '&', '=' and '%' in a keyword must survive encoding and decoding and keep the
        // signature valid.
        QTest::newRow("keyword with a space") << with("q", "韩版 包包") << 0;
        QTest::newRow("keyword with & and =") << with("q", "a&b=c") << 0;
        QTest::newRow("keyword with %") << with("q", "100%") << 0;
        {
            search::TSearchState t = s;
            // 0 and 201 fall just outside the accepted page sizes, while 1 and 200 are the edges
            // that pass.
            t.PageSize = 0;
            QTest::newRow("page_size 0") << Request(t) << 41;
            t.PageSize = 201;
            QTest::newRow("page_size 201") << Request(t) << 41;
            t.PageSize = 200;
            QTest::newRow("page_size 200") << Request(t) << 0;
            t.PageSize = 1;
            QTest::newRow("page_size 1") << Request(t) << 0;
            t = s;
            t.PageNo = 0;
            QTest::newRow("page_no 0") << Request(t) << 41;
            t.PageNo = -3;
            QTest::newRow("page_no -3") << Request(t) << 41;
        }
        // Values are read in full: "12x" is refused, not read as 12.
        QTest::newRow("price not a number") << with("start_price", "abc") << 41;
        QTest::newRow("price with junk") << with("end_price", "12x") << 41;
        QTest::newRow("score not a number") << with("end_score", "五") << 41;
        QTest::newRow("unknown order") << with("order_by", "random") << 41;
        QTest::newRow("flag neither true nor false") << with("is_mall", "yes") << 41;
    }
    void checks() {
        QFETCH(TParams, params);
        QFETCH(int, code);
        // Calls the router without a gate, so only the checks decide the code.
        const TRouterAnswer answer = HandleRouter(Items(), kCredentials, params, "h", kNow);
        QCOMPARE(answer.ErrorCode, code);
        const QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(answer.Json)).object();
        // A good answer has a numeric total_results and no error_response; an error answer repeats
        // the code and carries all of msg, sub_code, sub_msg and request_id.
        if (code == 0) {
            QVERIFY(json["items_search_response"]["total_results"].isDouble());
            QVERIFY(!json.contains("error_response"));
        } else {
            QCOMPARE(json["error_response"]["code"].toInt(), code);
            QCOMPARE(MissingErrorFields(json), QString());
        }
    }

    void errorMessages_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("subCode");
        // Each row gives a code, the msg the error JSON carries for it, and the sub_code the
        // router uses when it refuses for that reason.
        QTest::newRow("22") << 22 << "Invalid method"
                            << "isv.method-not-exists";
        QTest::newRow("25") << 25 << "Invalid signature"
                            << "isv.invalid-signature";
        QTest::newRow("29") << 29 << "Invalid app key"
                            << "isv.appkey-not-exists";
        QTest::newRow("31") << 31 << "Invalid timestamp"
                            << "isv.invalid-parameter:timestamp";
        QTest::newRow("41") << 41 << "Invalid arguments"
                            << "isv.invalid-parameter:page_size";
    }
    void errorMessages() {
        QFETCH(int, code);
        QFETCH(QString, msg);
        QFETCH(QString, subCode);
        // ErrorJson keeps the given sub_code, sub_msg and request_id, and fills in msg from the
        // code.
        QCOMPARE(QString::fromStdString(
                     ErrorJson({code, msg.toStdString(), "a.b", "c"}, "0123456789xyz")),
                 QString(R"({"error_response":{"code":%1,"msg":"%2","sub_code":"a.b",)"
                         R"("sub_msg":"c","request_id":"0123456789xyz"}})")
                     .arg(code)
                     .arg(msg));
        // The router's own answers carry the same texts.
        search::TSearchState s = StartUp();
        // Builds a request the router refuses with the row's code: an unknown key for 29, a
        // timestamp a day ahead for 31, page size 999 for 41; 25 and 22 are edited just below.
        TParams p = code == 29 ? Request(s, kNow, {"1", kCredentials.AppSecret})
                    : code == 31 ? Request(s, kNow.addDays(1))
                    : code == 41 ? [&] { s.PageSize = 999; return Request(s); }()
                                 : Request(s);
        // Replaces the value of the last entry, the signature.
        if (code == 25)
            p.back().second = "00";
        if (code == 22)
            for (auto& [name, value] : p)
                if (name == "method")
                    value = "taobao.items.get";
        const QJsonObject answer = Answer(p);
        QCOMPARE(answer["error_response"]["msg"].toString(), msg);
        QCOMPARE(answer["error_response"]["sub_code"].toString(), subCode);
        // Each answer has a request id of its own.
        const QJsonObject again = Answer(p);
        // Sending the same request twice must give two different request ids.
        QVERIFY(answer["error_response"]["request_id"] != again["error_response"]["request_id"]);
    }

    // Quotas per app key: past them, code 7 with the seconds until the minute
    // or the day (midnight in Beijing) turns. The clock starts at 15:59:30
    // Beijing time; the calls come at the given seconds after it.
    void quotas_data() {
        // A limit of 0 turns that quota off. Each entry of "at" is seconds after 15:59:30 Beijing
        // time, and each answer either says "0" or gives the code, the sub_code and the seconds
        // the ban still lasts.
        QTest::addColumn<int>("perMinute");
        QTest::addColumn<int>("perDay");
        QTest::addColumn<QList<int>>("at");
        QTest::addColumn<QStringList>("answers"); // "0", or "7 sub_code seconds"
        const QString minute = "7 accesscontrol.limited-by-api-access-count ";
        const QString day = "7 accesscontrol.limited-by-app-access-count ";
        // Calls at 0, 1 and 2 s use the 3 per minute. At 3 s the clock reads :33, so the ban lasts
        // 60 - 33 = 27 s; at 29 s, 1 s; at 30 s a new minute starts and the call passes.
        QTest::newRow("per minute, until the minute turns")
            << 3 << 0 << QList<int>{0, 1, 2, 3, 29, 30}
            << QStringList{"0", "0", "0", minute + "27", minute + "1", "0"};
        // Two pass at 0 s; the refused calls at 0 s do not use quota, so at 30 s, the next minute,
        // two pass again and the third is told 60 s.
        QTest::newRow("refused calls do not count")
            << 2 << 0 << QList<int>{0, 0, 0, 0, 30, 30, 30}
            << QStringList{"0", "0", minute + "30", minute + "30", "0", "0", minute + "60"};
        // Midnight in Beijing is 8 h 0 min 30 s = 28830 s after the start. The call at 20 s is
        // banned for 28830 - 20 = 28810 s, the one at 28829 s for 1 s, and the one at 28830 s
        // falls on the next day and passes.
        QTest::newRow("per day, until midnight in Beijing")
            << 0 << 2 << QList<int>{0, 10, 20, 28829, 28830}
            << QStringList{"0", "0", day + "28810", day + "1", "0"};
        // At 1 s both quotas are used up and the day's ban, 28829 s, is told. At 60 s the minute
        // has turned, but the day still refuses with 28830 - 60 = 28770 s.
        QTest::newRow("the day's ban told before the minute's")
            << 1 << 1 << QList<int>{0, 1, 60} << QStringList{"0", day + "28829", day + "28770"};
    }
    void quotas() {
        QFETCH(int, perMinute);
        QFETCH(int, perDay);
        QFETCH(QList<int>, at);
        QFETCH(QStringList, answers);
        // 2026-03-14 15:59:30 in Beijing.
        const qint64 start = QDateTime(QDate(2026, 3, 14), QTime(15, 59, 30),
                                       QTimeZone(QByteArrayLiteral("Asia/Shanghai")))
                                 .toSecsSinceEpoch();
        // The four values are per minute, per day, the fault rate and the seed; the gate keeps its
        // counts between the calls of one row.
        TGate gate({std::uint64_t(perMinute), std::uint64_t(perDay), 0, 1});
        QStringList got;
        for (int seconds : at) {
            // The request's timestamp and the router's clock are both this moment, so the
            // timestamp check always passes.
            const QDateTime now = QDateTime::fromSecsSinceEpoch(start + seconds);
            const TRouterAnswer answer =
                HandleRouter(Items(), kCredentials, Request(StartUp(), now), "h", now, &gate);
            const QJsonObject e =
                QJsonDocument::fromJson(QByteArray::fromStdString(answer.Json))["error_response"]
                    .toObject();
            // Only refused calls reach the message checks below; every refusal must say "App Call
            // Limited" and a ban length the regular expression can read.
            if (answer.ErrorCode == 0) {
                got << "0";
                continue;
            }
            QCOMPARE(e["msg"].toString(), QString("App Call Limited"));
            const auto ban = QRegularExpression("^This ban will last for (\\d+) more seconds$")
                                 .match(e["sub_msg"].toString());
            QVERIFY2(ban.hasMatch(), qPrintable(e["sub_msg"].toString()));
            got << QString("%1 %2 %3")
                       .arg(answer.ErrorCode)
                       .arg(e["sub_code"].toString(), ban.captured(1));
        }
        QCOMPARE(got, answers);
    }

    // A share of the calls fails with code 15, the same calls for the same
    // seed; the checks still come first.
    void faults_data() {
        // The number of faults in 400 calls must fall within the row's bounds; for a tenth, about
        // 40 are expected and 20 to 60 are accepted.
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("least"); // faults in 400 calls
        QTest::addColumn<int>("most");
        QTest::newRow("none") << 0.0 << 0 << 0;
        QTest::newRow("a tenth") << 0.1 << 20 << 60;
        QTest::newRow("half") << 0.5 << 160 << 240;
        QTest::newRow("all") << 1.0 << 400 << 400;
    }
    void faults() {
        QFETCH(double, rate);
        QFETCH(int, least);
        QFETCH(int, most);
        const TParams request = Request(Blank());
        const auto pattern = [&](std::uint64_t seed) {
            // A new gate for each pattern, so two runs with the same seed start from the same
            // state.
            TGate gate({0, 0, rate, seed});
            QString codes;
            for (int i = 0; i < 400; ++i) {
                const TRouterAnswer answer =
                    HandleRouter(Items(), kCredentials, request, "h", kNow, &gate);
                // Records a '.' for a success and an 'F' for a fault, so two runs compare as
                // strings.
                codes += answer.ErrorCode == 0 ? '.' : 'F';
                if (answer.ErrorCode != 0) {
                    const QJsonObject json =
                        QJsonDocument::fromJson(QByteArray::fromStdString(answer.Json)).object();
                    // Any refusal other than a complete code 15 answer with the fault's sub_code
                    // ends the run and returns its JSON, which then fails the count check.
                    if (answer.ErrorCode != 15 ||
                        json["error_response"]["sub_code"] !=
                            "isp.top-remote-service-unavailable" ||
                        !MissingErrorFields(json).isEmpty())
                        return QString::fromStdString(answer.Json);
                }
            }
            return codes;
        };
        // The same seed must give the same string; a different seed must give another, unless
        // every call or no call faults.
        const QString first = pattern(5);
        QVERIFY2(first.count('F') >= least && first.count('F') <= most, qPrintable(first));
        QCOMPARE(pattern(5), first);
        if (least > 0 && most < 400)
            QVERIFY(pattern(6) != first);
        // A call the checks refuse draws no fault.
        TGate gate({0, 0, 1.0, 5});
        // With every call set to fault, a timestamp a day ahead still gives 31, so the checks come
        // before the fault draw.
        QCOMPARE(HandleRouter(Items(), kCredentials, Request(StartUp(), kNow.addDays(1)), "h", kNow,
                              &gate)
                     .ErrorCode,
                 31);
    }

    // Each row sets one filter on a blank search; filters() asserts that some items match and some
    // do not, so the filter is shown to act.
    void filters_data() {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("value");

        QTest::newRow("keyword") << "q"
                                 << "包包";
        QTest::newRow("two keywords") << "q"
                                      << "韩版 包邮";
        // Three category levels are covered: one with levels below, one two levels down, and a
        // leaf.
        QTest::newRow("category with levels below") << "cid"
                                                    << "53044188";
        QTest::newRow("category two levels down") << "cid"
                                                  << "50494041";
        QTest::newRow("leaf category") << "cid"
                                       << "50065636";
        QTest::newRow("start price") << "start_price"
                                     << "100";
        // A bound with cents checks that the router compares prices in cents.
        QTest::newRow("end price with cents") << "end_price"
                                              << "99.5";
        QTest::newRow("start score") << "start_score"
                                     << "6";
        QTest::newRow("end score") << "end_score"
                                   << "15";
        QTest::newRow("city") << "location.city"
                              << "杭州";
        QTest::newRow("province") << "location.city"
                                  << "浙江";
        QTest::newRow("municipality") << "location.city"
                                      << "北京";
        // A province that matches through its state even though no city of it is listed.
        QTest::newRow("province without a listed city") << "location.city"
                                                        << "云南";
        QTest::newRow("new") << "stuff_status"
                             << "new";
        QTest::newRow("second") << "stuff_status"
                                << "second";
        QTest::newRow("unused") << "stuff_status"
                                << "unused";
        QTest::newRow("mall") << "is_mall"
                              << "true";
        QTest::newRow("cash on delivery") << "is_cod"
                                          << "true";
        QTest::newRow("one station") << "one_station"
                                     << "true";
        QTest::newRow("as described") << "is_prepay"
                                      << "true";
        // For these two flags the value only has to be accepted: Expected tests just the item's
        // flag.
        QTest::newRow("seven-day return") << "promoted_service"
                                          << "4";
        QTest::newRow("genuine") << "genuine_security"
                                 << "4";
        QTest::newRow("online") << "ww_status"
                                << "true";
    }
    void filters() {
        QFETCH(QString, param);
        QFETCH(QString, value);
        search::TSearchState s = Blank();
        Set(s, param, value);
        const QJsonObject answer = Answer(Request(s));

        // Counts the matches over the whole set with the test's own oracle, to compare with the
        // router's total.
        const auto expected =
            std::count_if(Items().Items().begin(), Items().Items().end(),
                          [&](const TItem& i) { return Expected(i, param, value); });
        QVERIFY(expected > 0);
        QVERIFY(expected < qsizetype(Items().Items().size()));
        QCOMPARE(Total(answer), int(expected));
        const QJsonArray items = ItemsOf(answer);
        // A blank search pages by 200, so at most 200 items come back however many match.
        QCOMPARE(items.size(), std::min<int>(int(expected), 200));
        for (const QJsonValue& v : items)
            QVERIFY2(Expected(ItemOf(v), param, value), qPrintable(v["iid"].toString()));
    }

    void emptyFiltersDoNotFilter() {
        const QJsonObject answer = Answer(Request(Blank()));
        // With no filter the total is the whole set, which also shows that empty fields are not
        // sent as filters.
        QCOMPARE(Total(answer), int(Items().Items().size()));
        QVERIFY(Items().Items().size() >= 20000);
    }

    void noMatch_data() {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("value");
        // Values that match no item must give a total of 0 with no item_search object at all.
        QTest::newRow("unknown category") << "cid"
                                          << "99999999";
        QTest::newRow("absent keyword") << "q"
                                        << "不存在的宝贝";
        QTest::newRow("unknown region") << "location.city"
                                        << "火星";
        QTest::newRow("unknown condition") << "stuff_status"
                                           << "broken";
        QTest::newRow("price range above all") << "start_price"
                                               << "100000";
    }
    void noMatch() {
        QFETCH(QString, param);
        QFETCH(QString, value);
        search::TSearchState s = Blank();
        Set(s, param, value);
        const QJsonObject answer = Answer(Request(s));
        QCOMPARE(Total(answer), 0);
        // An empty result leaves out item_search, not just its list.
        QVERIFY(!answer["items_search_response"].toObject().contains("item_search"));
    }

    void startUpSearchFindsSeveralPages() {
        const QJsonObject answer = Answer(Request(StartUp()));
        QVERIFY2(Total(answer) >= 200, qPrintable(QString::number(Total(answer))));
        // At start-up the search shows 40 items per page, each within the mapped keyword, price
        // between 100.00 and 500.00, credit between 1 and 15, and new condition.
        QCOMPARE(ItemsOf(answer).size(), 40);
        for (const QJsonValue& v : ItemsOf(answer)) {
            const TItem& item = ItemOf(v);
            QVERIFY(item.Title.find("包包") != std::string::npos);
            QVERIFY(item.PriceCents >= 10000 && item.PriceCents <= 50000);
            QVERIFY(item.Score >= 1 && item.Score <= 15);
            QCOMPARE(item.Stuff, EStuff::New);
        }
    }

    void orders_data() {
        QTest::addColumn<QString>("order");
        QTest::newRow("price:asc") << "price:asc";
        QTest::newRow("price:desc") << "price:desc";
        QTest::newRow("seller_credit:desc") << "seller_credit:desc";
        QTest::newRow("volume:desc") << "volume:desc";
        QTest::newRow("delist_time:asc") << "delist_time:asc";
        QTest::newRow("list_time:asc") << "list_time:asc";
        QTest::newRow("list_time:desc") << "list_time:desc";
    }
    void orders() {
        QFETCH(QString, order);
        // Maps each order to a key that grows in the answer's order: descending orders use the
        // negated value, so every check below can test that keys never decrease.
        const std::map<QString, std::function<std::int64_t(const TItem&)>> keys = {
            {"price:asc", [](const TItem& i) { return i.PriceCents; }},
            {"price:desc", [](const TItem& i) { return -i.PriceCents; }},
            {"seller_credit:desc", [](const TItem& i) { return std::int64_t(-i.Score); }},
            {"volume:desc", [](const TItem& i) { return std::int64_t(-i.Volume); }},
            {"delist_time:asc", [](const TItem& i) { return i.DelistTime; }},
            {"list_time:asc", [](const TItem& i) { return i.ListTime; }},
            {"list_time:desc", [](const TItem& i) { return -i.ListTime; }},
        };
        const auto& key = keys.at(order);
        // The smallest key over the whole set, which the first item of page 1 must have.
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (const TItem& i : Items().Items())
            best = std::min(best, key(i));

        search::TSearchState s = Blank();
        s.order_by = order.toStdString();
        const QJsonArray first = ItemsOf(Answer(Request(s)));
        s.PageNo = 2;
        const QJsonArray second = ItemsOf(Answer(Request(s)));
        QCOMPARE(first.size(), 200);
        QCOMPARE(second.size(), 200);
        // Comparing with the set's minimum, not the page's, shows that the sort runs before
        // paging.
        QCOMPARE(key(ItemOf(first[0])), best); // sorted over all items, not within a page
        std::int64_t last = best;
        for (const QJsonArray& page : {first, second})
            for (const QJsonValue& v : page) {
                // The check runs across the page boundary, so page 2 must carry on the order where
                // page 1 ended.
                QVERIFY(key(ItemOf(v)) >= last);
                last = key(ItemOf(v));
            }
    }

    void paging() {
        search::TSearchState s = StartUp();
        s.order_by = "price:asc";
        s.PageSize = 60;
        // One page of 60 serves as the reference for three pages of 20 in the same order.
        const QJsonObject whole = Answer(Request(s));
        const int total = Total(whole);
        QVERIFY(total > 60);

        s.PageSize = 20;
        QJsonArray joined;
        // Every page must give the same total, and pages 1 to 3 joined must equal the single page
        // of 60 item for item.
        for (s.PageNo = 1; s.PageNo <= 3; ++s.PageNo) {
            const QJsonObject page = Answer(Request(s));
            QCOMPARE(Total(page), total);
            for (const QJsonValue& v : ItemsOf(page))
                joined.append(v);
        }
        QCOMPARE(joined, ItemsOf(whole));

        // Rounds up to the last page; for a total of 73, page 4 holds 73 - 60 = 13 items.
        s.PageNo = (total + 19) / 20;
        QCOMPARE(ItemsOf(Answer(Request(s))).size(), total - 20 * (s.PageNo - 1));
        // A page past the end still gives the total but no item_search.
        ++s.PageNo; // past the end: the total, no items
        const QJsonObject past = Answer(Request(s));
        QCOMPARE(Total(past), total);
        QVERIFY(!past["items_search_response"].toObject().contains("item_search"));
    }

    void highlight_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one") << "韩版包包单肩包" << QStringList{"包包"}
                             << "韩版<span class=H>包包</span>单肩包";
        QTest::newRow("every occurrence") << "包包a包包" << QStringList{"包包"}
                                          << "<span class=H>包包</span>a<span class=H>包包</span>";
        // Matches that touch merge into one highlighted span, not two spans side by side.
        QTest::newRow("adjacent merge")
            << "包包包包" << QStringList{"包包"} << "<span class=H>包包包包</span>";
        // Words are highlighted where they appear in the title, whatever order they are given in.
        QTest::newRow("two words") << "韩版 包邮 正品" << QStringList{"包邮", "韩版"}
                                   << "<span class=H>韩版</span> <span class=H>包邮</span> 正品";
        QTest::newRow("absent") << "正品" << QStringList{"包"} << "正品";
        QTest::newRow("no words") << "正品" << QStringList{} << "正品";
        // "包" is E5 8C 85: a lone trailing byte is no character of the title.
        QTest::newRow("byte inside a character") << "包包" << QStringList{"\x85"} << "包包";
        QTest::newRow("bytes across two characters") << "包包" << QStringList{"\x85\xE5"} << "包包";
    }
    void highlight() {
        QFETCH(QString, title);
        QFETCH(QStringList, words);
        QFETCH(QString, expected);
        std::vector<std::string> w;
        // Words made of raw bytes (U+0080..U+00FF here) go in as those bytes.
        for (const QString& s : words)
            w.push_back(std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x100; })
                            ? s.toLatin1().toStdString()
                            : s.toStdString());
        // Words go to HighlightTitle as UTF-8 byte strings, except for rows whose characters all
        // lie below U+0100.
        QCOMPARE(QString::fromStdString(HighlightTitle(title.toStdString(), w)), expected);
    }

    void highlightInAnswers() {
        search::TSearchState s = Blank();
        s.q = "包包";
        // Each title must have a highlighted "包包", must give back the stored title once the tags
        // are removed, and must hold no "包包" outside a span.
        for (const QJsonValue& v : ItemsOf(Answer(Request(s)))) {
            const QString title = v["title"].toString();
            QVERIFY2(title.contains("<span class=H>包包"), qPrintable(title));
            QCOMPARE(TitleWithoutMarks(title), ItemOf(v).Title);
            QVERIFY(!QString(title)
                         .remove(QRegularExpression("<span class=H>[^<]*</span>"))
                         .contains("包包"));
        }
    }

    void queryDecoding_data() {
        QTest::addColumn<QString>("query");
        // Each row is a raw query and the entries ParseQuery must give, in order, or "bad" when it
        // reports failure.
        QTest::addColumn<QStringList>("entries"); // "name=value", in order; "bad" when refused
        QTest::newRow("order as received") << "b=2&a=1&b=3" << QStringList{"b=2", "a=1", "b=3"};
        QTest::newRow("plus and escapes")
            << "q=a+b%2Bc%26d%3D&x=%E5%8C%85" << QStringList{"q=a b+c&d=", "x=包"};
        // Empty pieces between '&' give no entries, while a name without '=' gives an entry with
        // an empty value.
        QTest::newRow("empty entries skipped, bare name kept")
            << "&&flag&v=" << QStringList{"flag=", "v="};
        // A '%' that is not followed by two hex digits stays as it is, not refused.
        QTest::newRow("a % that starts no escape")
            << "q=100%&r=%zz&s=%4" << QStringList{"q=100%", "r=%zz", "s=%4"};
        // A control byte or a raw space makes the whole query fail.
        QTest::newRow("control byte") << "q=a\x01" << QStringList{"bad"};
        QTest::newRow("raw space") << "q=a b" << QStringList{"bad"};
    }
    void queryDecoding() {
        QFETCH(QString, query);
        QFETCH(QStringList, entries);
        bool ok = false;
        // ok starts false, so a parser that never sets it reads as a failure.
        const TParams params = ParseQuery(query.toStdString(), &ok);
        QStringList got;
        for (const auto& [name, value] : params)
            got << QString::fromStdString(name + "=" + value);
        // On failure the entries are ignored and the row must say "bad".
        QCOMPARE(ok ? got : QStringList{"bad"}, entries);
    }

    void byteKeywordMatchesNothing() {
        search::TSearchState s = Blank();
        // A keyword that is one byte from the middle of a character must match nothing, while the
        // whole character matches something.
        s.q = "\x85"; // the last byte of "包"
        QCOMPARE(Total(Answer(Request(s))), 0);
        s.q = "包";
        QVERIFY(Total(Answer(Request(s))) > 0);
    }

    void itemMembers() {
        const QJsonObject answer = Answer(Request(StartUp()));
        // Checks the first start-up item's fields against the item the set holds under its iid.
        const QJsonValue v = ItemsOf(answer).at(0);
        const TItem& item = ItemOf(v);
        // pic_url is built from the host given to HandleRouter and the item's iid.
        QCOMPARE(v["pic_url"].toString(),
                 "http://sandbox:1/pics/" + QString::fromStdString(item.Iid) + ".jpg");
        QCOMPARE(v["nick"].toString().toStdString(), item.Nick);
        QCOMPARE(v["location"]["city"].toString().toStdString(),
                 std::string(Cities()[item.City].City));
        QCOMPARE(v["location"]["state"].toString().toStdString(),
                 std::string(Cities()[item.City].State));
        // Prices and postage are always written with two decimals.
        QVERIFY(QRegularExpression("^\\d+\\.\\d\\d$").match(v["price"].toString()).hasMatch());
        QVERIFY(QRegularExpression("^\\d+\\.\\d\\d$").match(v["post_fee"].toString()).hasMatch());
        QCOMPARE(v["volume"].toInt(-1), item.Volume);
        QCOMPARE(v["score"].toInt(), item.Score);
    }

    // taobao.item.get is checked as a search is, then needs num_iid and fields.
    void itemGet_data() {
        QTest::addColumn<TParams>("params");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("subCode");
        const std::string iid = Items().Items().front().Iid;
        // Makes an edit that removes "name=value&" from the parameter string, starting at the
        // first "name=".
        const auto drop = [](std::string_view name) {
            return [name](std::string& p) {
                const auto at = p.find(std::string(name) + "=");
                // Erases up to and including the next '&'.
                p.erase(at, p.find('&', at) + 1 - at);
            };
        };
        QTest::newRow("an item") << ItemGet(iid) << 0 << "";
        // A well-formed id that no item has gives 15 with its own sub_code, not 41.
        QTest::newRow("an id no item has")
            << ItemGet("1") << 15 << "isv.item-not-exist:invalid-numIid";
        // A missing num_iid or fields gives 40, with the missing name in the sub_code.
        QTest::newRow("no num_iid")
            << ItemGetEdited(iid, drop("num_iid")) << 40 << "isv.missing-parameter:num_iid";
        QTest::newRow("no fields")
            << ItemGetEdited(iid, drop("fields")) << 40 << "isv.missing-parameter:fields";
        QTest::newRow("num_iid not a number")
            << ItemGet(iid + "x") << 41 << "isv.invalid-parameter:num_iid";
        // Both a non-numeric id and 0 are invalid values, code 41.
        QTest::newRow("num_iid 0") << ItemGet("0") << 41 << "isv.invalid-parameter:num_iid";
        QTest::newRow("11 minutes old")
            << ItemGet(iid, kNow.addSecs(-11 * 60)) << 31 << "isv.invalid-parameter:timestamp";
        QTest::newRow("wrong secret")
            << ItemGet(iid, kNow, {kCredentials.AppKey, std::string(32, 'f')}) << 25
            << "isv.invalid-signature";
        QTest::newRow("wrong key") << ItemGet(iid, kNow, {"12345678", kCredentials.AppSecret}) << 29
                                   << "isv.appkey-not-exists";
        // 15 is the length of "taobao.item.get"; the misspelt method is signed, so it is refused
        // with 22, not 25.
        QTest::newRow("method misspelt") << ItemGetEdited(iid, [](std::string& p) {
            p.replace(p.find("taobao.item.get"), 15, "taobao.item.got");
        }) << 22 << "isv.method-not-exists";
    }
    void itemGet() {
        QFETCH(TParams, params);
        QFETCH(int, code);
        QFETCH(QString, subCode);
        const TRouterAnswer answer = HandleRouter(Items(), kCredentials, params, "h", kNow);
        QCOMPARE(answer.ErrorCode, code);
        const QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(answer.Json)).object();
        if (code == 0) {
            QVERIFY(json["item_get_response"]["item"].isObject());
            // A success must carry the item object; no error fields are checked.
            return;
        }
        QCOMPARE(json["error_response"]["code"].toInt(), code);
        QCOMPARE(json["error_response"]["sub_code"].toString(), subCode);
        QCOMPARE(MissingErrorFields(json), QString());
    }

    // Every field the client asks for, as the search writes them; only those asked for.
    void itemGetFields() {
        // Item 7 of the default set, compared field by field with what the client's default field
        // list brings back.
        const TItem& item = Items().Items()[7];
        const QJsonObject got = ItemOfGet(Answer(ItemGet(item.Iid)));
        QCOMPARE(got["num_iid"].toInteger(), std::stoll(item.Iid));
        QCOMPARE(got["title"].toString().toStdString(), item.Title);
        QCOMPARE(got["nick"].toString().toStdString(), item.Nick);
        QCOMPARE(got["price"].toString().toStdString(), FormatCents(item.PriceCents));
        QCOMPARE(got["post_fee"].toString().toStdString(), FormatCents(item.PostFeeCents));
        QCOMPARE(got["location"]["city"].toString().toStdString(),
                 std::string(Cities()[item.City].City));
        QCOMPARE(got["pic_url"].toString(),
                 "http://sandbox:1/pics/" + QString::fromStdString(item.Iid) + ".jpg");
        QCOMPARE(got["volume"].toInt(-1), item.Volume);
        QCOMPARE(got["score"].toInt(), item.Score);
        QCOMPARE(got["approve_status"].toString(), QString("onsale"));
        QCOMPARE(got["list_time"].toString(), BeijingTime(item.ListTime));
        // The client's default list leaves out delist_time, so the answer must not carry it.
        QVERIFY(!got.contains("delist_time")); // not asked for

        // Replaces the whole default field list with "delist_time, title,nonsense": the space must
        // be trimmed and the unknown name dropped.
        const QJsonObject two = ItemOfGet(Answer(ItemGetEdited(item.Iid, [](std::string& p) {
            p.replace(p.find("fields=") + 7, search::kItemGetFields.size(),
                      "delist_time, title,nonsense");
        })));
        // QJsonObject::keys() comes back sorted, so this shows that exactly these two fields are
        // present.
        QCOMPARE(two.keys(), (QStringList{"delist_time", "title"}));
        QCOMPARE(two["delist_time"].toString(), BeijingTime(item.DelistTime));
    }

    // Drift takes a quarter of the first items off sale over its first hundred
    // steps: no search finds them, item.get says "instock" and when; an id of
    // a later step does not exist yet.
    void driftTakesItemsOffSale() {
        // A smaller set of 2000 items with seed 3, so each drift step is cheap to build.
        const TItemSet base(LoadCatalog(), 2000, 3);
        const TItemSet step1 = base.Drifted(3, 1), step40 = base.Drifted(3, 40),
                       step100 = base.Drifted(3, 100), step200 = base.Drifted(3, 200);
        const auto offSale = [&](const TItemSet& set) {
            std::set<std::string> ids;
            for (std::size_t i = 0; i < base.Items().size(); ++i)
                if (!set.Items()[i].OnSale)
                    ids.insert(set.Items()[i].Iid);
            return ids;
        };
        // Step 0 takes nothing off sale.
        QVERIFY(offSale(base.Drifted(3, 0)).empty());
        const auto gone1 = offSale(step1), gone40 = offSale(step40), gone100 = offSale(step100);
        // The sets only grow: what is off sale at one step is still off sale at every later step.
        QVERIFY(std::includes(gone40.begin(), gone40.end(), gone1.begin(), gone1.end()));
        QVERIFY(std::includes(gone100.begin(), gone100.end(), gone40.begin(), gone40.end()));
        // A quarter of 2000 is 500 by step 100, so about 200 are expected at step 40; the bounds
        // allow for the draw.
        QVERIFY2(gone40.size() > 150 && gone40.size() < 250,
                 qPrintable(QString::number(gone40.size())));
        QVERIFY2(gone100.size() > 400 && gone100.size() < 600,
                 qPrintable(QString::number(gone100.size())));
        // Nothing more goes after step 100, and the same seed and step give the same set while
        // another seed gives a different one.
        QCOMPARE(offSale(step200), gone100);
        QCOMPARE(offSale(base.Drifted(3, 40)), gone40);
        QVERIFY(offSale(base.Drifted(4, 40)) != gone40);
        // Items beyond the base's count are added by drift and must be on sale at step 100.
        for (std::size_t i = base.Items().size(); i < step100.Items().size(); ++i)
            QVERIFY(step100.Items()[i].OnSale); // new ones stay

        // One that went after step 1.
        const auto late = std::find_if(gone40.begin(), gone40.end(), [&](const std::string& iid) {
            // Picks an item still on sale at step 1 but off sale at step 40, so its delist time
            // must fall between those two steps.
            return !gone1.contains(iid);
        });
        QVERIFY(late != gone40.end());
        const TItem& gone = *step40.FindItem(*late);
        QVERIFY(gone.DelistTime > TItemSet::StepTime(1));
        QVERIFY(gone.DelistTime <= TItemSet::StepTime(40));
        // The delist time stays fixed once set, at step 40 and at step 100 alike.
        QCOMPARE(step40.FindItem(gone.Iid)->DelistTime, step100.FindItem(gone.Iid)->DelistTime);
        search::TSearchState s = Blank();
        s.q = gone.Title;
        // Searched by id order, so the page that held it on sale holds it still if found.
        const auto finds = [&](const TItemSet& set) {
            const QJsonArray found = ItemsOf(Answer(Request(s), set));
            return std::any_of(found.begin(), found.end(), [&](const QJsonValue& v) {
                return v["iid"].toString().toStdString() == gone.Iid;
            });
        };
        // Searching the item's own title finds it while on sale and not once it is off sale.
        QVERIFY(finds(step1));
        QVERIFY(!finds(step40));
        // Adds delist_time to the field list so the off-sale item's delist time comes back.
        const QJsonObject answer =
            ItemOfGet(Answer(ItemGetEdited(gone.Iid,
                                           [](std::string& p) {
                                               p.replace(p.find("fields=") + 7, 0, "delist_time,");
                                           }),
                             step40));
        QCOMPARE(answer["approve_status"].toString(), QString("instock"));
        QCOMPARE(answer["delist_time"].toString(), BeijingTime(gone.DelistTime));

        // The last item of step 100 is added after step 1, so at step 1 its id does not exist yet
        // and item.get refuses it.
        const std::string later = step100.Items().back().Iid;
        const QJsonObject notYet = Answer(ItemGet(later), step1);
        QCOMPARE(notYet["error_response"]["sub_code"].toString(),
                 QString("isv.item-not-exist:invalid-numIid"));
        QCOMPARE(ItemOfGet(Answer(ItemGet(later), step100))["approve_status"].toString(),
                 QString("onsale"));
    }

    // A check's query: the window's search newest first at the page asked
    // for, each item with its list_time; the window's own query has none.
    void newestFirstQuery() {
        search::TSearchState s = StartUp();
        s.order_by = "price:asc";
        const TParams page2 = ParseQuery(
            search::BuildNewestFirstQuery(s, 2, kCredentials.AppKey, kCredentials.AppSecret, kNow));
        const QJsonObject answer = Answer(page2);
        QCOMPARE(Total(answer), Total(Answer(Request(s))));
        const QJsonArray items = ItemsOf(answer);
        QCOMPARE(items.size(), s.PageSize);
        search::TSearchState t = s;
        t.order_by = "list_time:desc";
        t.PageNo = 2;
        const QJsonArray expected = ItemsOf(Answer(Request(t)));
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i]["iid"], expected[i]["iid"]);
            QCOMPARE(items[i]["list_time"].toString(), BeijingTime(ItemOf(items[i]).ListTime));
        }
        QVERIFY(!ItemsOf(Answer(Request(s)))[0].toObject().contains("list_time"));
    }

    // The quotas and faults of the server hold for item.get too.
    void itemGetQuotasAndFaults() {
        const std::string iid = Items().Items().front().Iid;
        TGate quota({1, 0, 0, 1});
        QCOMPARE(HandleRouter(Items(), kCredentials, ItemGet(iid), "h", kNow, &quota).ErrorCode, 0);
        QCOMPARE(HandleRouter(Items(), kCredentials, ItemGet(iid), "h", kNow, &quota).ErrorCode, 7);
        TGate faults({0, 0, 1.0, 1});
        const TRouterAnswer fault =
            HandleRouter(Items(), kCredentials, ItemGet(iid), "h", kNow, &faults);
        QCOMPARE(fault.ErrorCode, 15);
        QVERIFY(fault.Json.find("isp.top-remote-service-unavailable") != std::string::npos);
    }

    // FormatCents writes cents with two decimals, a leading zero below one unit and a minus sign
    // for negatives.
    void formatCents_data() {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << qint64(12800) << "128.00";
        QTest::newRow("cents") << qint64(995) << "9.95";
        QTest::newRow("small") << qint64(5) << "0.05";
        QTest::newRow("zero") << qint64(0) << "0.00";
        QTest::newRow("negative") << qint64(-150) << "-1.50";
    }
    void formatCents() {
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(FormatCents(cents)), text);
    }

    void generationIsDeterministic() {
        const auto records = LoadCatalog();
        // Two sets built with the same count and seed must match; a different seed must differ.
        const TItemSet a(records, 300, 7), b(records, 300, 7), c(records, 300, 8);
        const auto titles = [](const TItemSet& s) {
            std::vector<std::string> t;
            for (const TItem& i : s.Items())
                t.push_back(i.Iid + i.Title + i.Nick + FormatCents(i.PriceCents));
            return t;
        };
        // Iid, title, nick and price joined give one string per item, so the whole set compares at
        // once.
        QCOMPARE(titles(a), titles(b));
        QVERIFY(titles(a) != titles(c));
    }

    // The default set's items by their place in it: ids, titles, prices and
    // what is drawn after the seller (post fee, list time) stay as they have
    // always been, whichever seller an item went to (the last three rows'
    // items are their leaf's house seller's).
    void defaultItems_data() {
        // Each row pins one item of the default set by index to its exact values, so a change in
        // the generator shows up here.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("iid");
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("postFee");
        QTest::addColumn<qint64>("listTime");
        QTest::addColumn<QString>("nick");
        QTest::newRow("first") << 0 << "520000000014"
                               << "2026新款日系简约古典吉他 送礼佳品" << qint64(131400)
                               << qint64(1000) << qint64(1791895204) << "蓝果工作室";
        QTest::newRow("a bag") << 2 << "520000000042"
                               << "2026新款小清新包包待产包 包邮" << qint64(14600) << qint64(0)
                               << qint64(1790080605) << "小米精品屋305";
        QTest::newRow("middle") << 9999 << "520000169983"
                                << "热卖休闲游戏道具 皇冠信誉" << qint64(21400) << qint64(1000)
                                << qint64(1792577406) << "甜果的小店482";
        QTest::newRow("middle, a house's") << 10000 << "520000170014"
                                           << "春夏新款经典彩色宝石 买一送一" << qint64(253400)
                                           << qint64(500) << qint64(1792005944) << "阿猫优品";
        QTest::newRow("a bag, a house's") << 19998 << "520000339975"
                                          << "品牌时尚休闲包包主机收纳包 包邮" << qint64(83800)
                                          << qint64(0) << qint64(1791642976) << "乐叶专卖店";
        QTest::newRow("last, a house's") << 19999 << "520000339990"
                                         << "精品小清新读卡器 正品保证" << qint64(21200)
                                         << qint64(0) << qint64(1790233163) << "乐豆工作室";
    }
    void defaultItems() {
        QFETCH(int, index);
        QFETCH(QString, iid);
        QFETCH(QString, title);
        QFETCH(qint64, price);
        QFETCH(qint64, postFee);
        QFETCH(qint64, listTime);
        QFETCH(QString, nick);
        // The set must have exactly the default count for the indexes to mean the same items.
        QCOMPARE(Items().Items().size(), kDefaultItemCount);
        const TItem& item = Items().Items().at(static_cast<std::size_t>(index));
        QCOMPARE(QString::fromStdString(item.Iid), iid);
        QCOMPARE(QString::fromStdString(item.Title), title);
        QCOMPARE(item.PriceCents, price);
        QCOMPARE(item.PostFeeCents, postFee);
        QCOMPARE(item.ListTime, listTime);
        QCOMPARE(QString::fromStdString(item.Nick), nick);
    }

    // Each leaf's house sellers hold a share of its items, so a market's
    // table by seller has a few big shops; every item's city, credit, mall
    // and online state are still its seller's, and a mall's item is genuine.
    void houseSellers_data() {
        // The default set and a set of the same size with another seed, so the properties are not
        // particular to one seed.
        QTest::addColumn<int>("seed"); // of a set of the default size
        QTest::newRow("the default set") << int(kDefaultSeed);
        QTest::newRow("another seed") << 5;
    }
    void houseSellers() {
        QFETCH(int, seed);
        // Uses the shared default set when the seed is the default, and builds a fresh set
        // otherwise.
        const auto built =
            seed == int(kDefaultSeed)
                ? DefaultItemSet()
                : std::make_shared<const TItemSet>(LoadCatalog(), kDefaultItemCount, seed);
        const TItemSet& items = *built;
        // Counts the items of each seller per leaf and of each leaf, and collects each distinct
        // seller with its city, score, mall and online state.
        std::map<std::pair<std::string, std::uint32_t>, int> inLeaf;
        std::map<std::uint32_t, int> leafSize;
        std::set<std::tuple<std::string, std::uint16_t, std::int32_t, bool, bool>> sellers;
        for (const TItem& i : items.Items()) {
            ++inLeaf[{i.Nick, i.Category}];
            ++leafSize[i.Category];
            // A seller with two cities or scores would count twice here and break the bound below.
            sellers.insert({i.Nick, i.City, i.Score, i.Mall, i.WwOnline});
            // A mall item without genuine_security fails with the item's iid.
            QVERIFY2(!i.Mall || i.GenuineSecurity, i.Iid.c_str());
        }
        // The pool has one seller for every 30 items.
        QVERIFY2(sellers.size() <= items.Items().size() / 30,
                 qPrintable(QString::number(sellers.size())));
        // Counts the (seller, leaf) pairs with 10 or more items; at least 10 such big shops are
        // needed.
        int big = 0;
        for (const auto& [key, n] : inLeaf)
            big += n >= 10;
        QVERIFY2(big >= 10, qPrintable(QString::number(big)));
        // In the largest leaf its biggest seller holds about a fifth to a third.
        const auto largest =
            std::max_element(leafSize.begin(), leafSize.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        int top = 0;
        for (const auto& [key, n] : inLeaf)
            if (key.second == largest->first)
                top = std::max(top, n);
        // The share of the largest leaf held by its biggest seller must be between 0.15 and 0.4.
        const double share = double(top) / largest->second;
        QVERIFY2(share >= 0.15 && share <= 0.4, qPrintable(QString::number(share)));
    }

    // Builds 400 items from a small catalogue fixture; its groups must get no items, only its
    // leaves.
    void catalogueFromFile() {
        const TItemSet items(LoadCatalog(vendrix::testing::SourcePath(
                                             QStringLiteral("tests/fetch/data/tree-fixture.txt"))
                                             .toStdString()),
                             400, 1);
        std::set<std::string> used;
        for (const TItem& i : items.Items())
            used.insert(items.Categories()[i.Category].Id);
        // Items go only to the leaves below the groups.
        QCOMPARE(used, (std::set<std::string>{"1011", "1012", "1021", "201"}));
        // The fixture has 8 categories in all, groups and leaves together.
        QCOMPARE(items.Categories().size(), std::size_t(8));
        // A catalogue path that does not exist makes LoadCatalog throw.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, LoadCatalog("/nonexistent/Tree.txt"));
    }

    // Runs the real server in process and goes through the client's HTTP code, then through raw
    // requests for pictures, badges and detail pages.
    void overHttp() {
        TSandboxServer sandbox;
        const int port = sandbox.Start();
        QVERIFY(port > 0);
        // The answers' URLs are built from the address the request reached, so this origin is what
        // they must start with.
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        const fetch::THttpResult result =
            fetch::HttpGet(sandbox.RouterUrl() + search::BuildQuery(StartUp(), kCredentials.AppKey,
                                                                    kCredentials.AppSecret,
                                                                    QDateTime::currentDateTime()));
        QVERIFY2(result.Ok, result.Error.c_str());
        // The search answer's content type is JavaScript with UTF-8, which the client must decode
        // for the title check below.
        QCOMPARE(result.ContentType, std::string("text/javascript;charset=UTF-8"));
        const QJsonArray items =
            ItemsOf(QJsonDocument::fromJson(QByteArray::fromStdString(result.Body)).object());
        QCOMPARE(items.size(), 40);
        QVERIFY(items[0]["title"].toString().contains("包包")); // decoded as UTF-8

        // Pictures are served where the answer points, one of its own per item,
        // as they are, also to a browser that takes brotli.
        const auto get = [&](const std::string& path) {
            // Asks for brotli and gzip so the test can check that the pictures and badges still
            // come back without a Content-Encoding.
            return RawExchange(port, "GET " + path +
                                         " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                         "Accept-Encoding: gzip, deflate, br\r\n"
                                         "Connection: close\r\n\r\n");
        };
        std::set<std::string> pictures;
        for (int i = 0; i < 3; ++i) {
            const std::string url = items[i]["pic_url"].toString().toStdString();
            QVERIFY(url.starts_with(origin + "/pics/"));
            const std::string answer = get(url.substr(origin.size()));
            QVERIFY2(answer.starts_with("HTTP/1.1 200"), answer.c_str());
            QVERIFY(answer.find("Content-Type: image/jpeg\r\n") != std::string::npos);
            QVERIFY(answer.find("Content-Encoding") == std::string::npos);
            const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
            // Each picture must decode as a 160 by 160 JPEG, and the three must be three different
            // bodies.
            const QImage image = QImage::fromData(QByteArray::fromStdString(body), "JPEG");
            QCOMPARE(image.size(), QSize(160, 160));
            pictures.insert(body);
        }
        QCOMPARE(pictures.size(), std::size_t(3));
        const std::string answer = get("/newrank/s_red_1.gif");
        QVERIFY2(answer.starts_with("HTTP/1.1 200"), answer.c_str());
        QVERIFY(answer.find("Content-Encoding") == std::string::npos);
        QVERIFY(answer.find("\r\n\r\n<svg") != std::string::npos);

        // Four badge kinds with 1 to 5 marks each; a badge's SVG holds one "<g " group per mark.
        for (const char* kind : {"red", "blue", "cap", "crown"})
            for (int n = 1; n <= 5; ++n) {
                const fetch::THttpResult badge = fetch::HttpGet(origin + "/newrank/s_" + kind +
                                                                "_" + std::to_string(n) + ".gif");
                QVERIFY2(badge.Ok, kind);
                QCOMPARE(badge.ContentType, std::string("image/svg+xml;charset=UTF-8"));
                QCOMPARE(int(QString::fromStdString(badge.Body).count("<g ")), n);
            }
        // A sixth mark or an unknown kind gives 404.
        QCOMPARE(fetch::HttpGet(origin + "/newrank/s_red_6.gif").Status, 404);
        QCOMPARE(fetch::HttpGet(origin + "/newrank/s_gold_1.gif").Status, 404);

        const std::string iid = items[0]["iid"].toString().toStdString();
        const fetch::THttpResult page =
            fetch::HttpGet(origin + "/auction/item_detail.jhtml?item_id=" + iid);
        QVERIFY(page.Ok);
        QVERIFY(page.Body.find(Items().FindItem(iid)->Title) != std::string::npos);
        // The detail page holds the item's title and the demo-data notice; an unknown id gives
        // 404.
        QVERIFY(page.Body.find("演示数据") != std::string::npos);
        QCOMPARE(fetch::HttpGet(origin + "/auction/item_detail.jhtml?item_id=1").Status, 404);
    }

    // Connections that hold the server without finishing a request, beside
    // a client's search: idle ones, ones that drip a request line a byte at a
    // time, and both. Each used to hold a worker; the search then waited for
    // them (30 s and more).
    void slowClientsDoNotStarveIt_data() {
        // The numbers of idle connections and of connections that drip a request line, held while
        // the search runs.
        QTest::addColumn<int>("idle");
        QTest::addColumn<int>("drippers");
        QTest::newRow("idle") << 400 << 0;
        QTest::newRow("slow drip") << 0 << 40;
        QTest::newRow("both") << 400 << 40;
    }
    void slowClientsDoNotStarveIt() {
        QFETCH(int, idle);
        QFETCH(int, drippers);
        TSandboxServer sandbox;
        const int port = sandbox.Start();
        std::vector<int> held;
        // Idle connections come first in held, so the drippers are held[idle..]; each dripper
        // sends 17 bytes, the start of a request line.
        for (int i = 0; i < idle + drippers; ++i) {
            const int fd = ConnectLoopback(port);
            QVERIFY(fd >= 0);
            held.push_back(fd);
            if (i >= idle)
                QVERIFY(::send(fd, "GET /router/rest?", 17, MSG_NOSIGNAL) == 17);
        }
        // Drips one more byte on each dripper every 200 ms while the search runs.
        TDripper drip(std::vector<int>(held.begin() + idle, held.end()));
        fetch::THttpOptions options;
        // The search must finish within 5 s to connect and 5 s to read despite the held
        // connections.
        options.ConnectTimeout = options.ReadTimeout = std::chrono::milliseconds(5000);
        const fetch::THttpResult r =
            fetch::HttpGet(sandbox.RouterUrl() + search::BuildQuery(StartUp(), kCredentials.AppKey,
                                                                    kCredentials.AppSecret,
                                                                    QDateTime::currentDateTime()),
                           options);
        // Stops the dripping thread before the descriptors are closed.
        drip.Stop();
        for (int fd : held)
            ::close(fd);
        QVERIFY2(r.Ok, r.Error.c_str());
        QCOMPARE(
            ItemsOf(QJsonDocument::fromJson(QByteArray::fromStdString(r.Body)).object()).size(),
            40);
    }

    // A request must be whole within a few seconds of its connection, however
    // steadily its bytes keep coming: the server then closes the connection
    // without an answer. An idle connection is closed the same way.
    void requestDeadline() {
        // Three connections that never finish a request: the server must close each within 15 s
        // and write nothing to any.
        TSandboxServer sandbox;
        const int port = sandbox.Start();
        const std::vector<std::string> starts = {
            "",                                              // idle
            "GET /router/rest?",                             // the request line dripped
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", // a header dripped
        };
        std::vector<int> fds;
        for (const std::string& start : starts) {
            const int fd = ConnectLoopback(port);
            QVERIFY(fd >= 0);
            QCOMPARE(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), ssize_t(start.size()));
            fds.push_back(fd);
        }
        QElapsedTimer clock;
        clock.start();
        // Marks each connection closed when recv reports an orderly close or an error other than
        // "no data yet".
        std::vector<bool> closed(fds.size());
        std::string answers;
        // Every connection but the idle one sends a byte every 100 ms.
        while (clock.elapsed() < 15000 && std::count(closed.begin(), closed.end(), false) > 0) {
            // qWait keeps the event loop running between the 100 ms polls.
            QTest::qWait(100);
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (closed[i])
                    continue;
                char buffer[512];
                // A non-blocking read, so an open connection with nothing to read does not stall
                // the loop.
                const ssize_t n = ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    answers.append(buffer, std::size_t(n));
                // Connection 0 is the idle one and never sends; the others send a byte whenever
                // they are still open.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                    closed[i] = true;
                else if (i > 0)
                    ::send(fds[i], "a", 1, MSG_NOSIGNAL);
            }
        }
        const qint64 elapsed = clock.elapsed();
        for (int fd : fds)
            ::close(fd);
        // The loop ends early only when all three are closed, so an elapsed time under 15 s means
        // every one was closed.
        QVERIFY2(elapsed < 15000, "a slow connection was still open after 15 s");
        QVERIFY2(answers.empty(), answers.c_str());
    }

    // Fifty clients connecting at once must find room in the accept queue.
    void listenBacklog() {
        // Reads the listening socket's backlog from ss; the test is skipped where ss cannot run.
        TSandboxServer sandbox;
        const int port = sandbox.Start();
        QProcess ss;
        ss.start("ss", {"-Hltn", "sport = :" + QString::number(port)});
        if (!ss.waitForFinished(10000) || ss.exitCode() != 0)
            QSKIP("ss (iproute2) is not available");
        // "LISTEN 0 <backlog> 127.0.0.1:<port> 0.0.0.0:*"
        const QStringList fields =
            QString::fromUtf8(ss.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
        // In ss's listening view the third field is the backlog, which must be at least 128 for
        // fifty clients connecting at once.
        QVERIFY2(fields.size() >= 4 && fields[0] == "LISTEN", qPrintable(fields.join(' ')));
        QVERIFY2(fields[2].toInt() >= 128, qPrintable(fields.join(' ')));
    }

    void bigRequestBodyIsRefused() {
        TSandboxServer sandbox;
        const int port = sandbox.Start();
        const int fd = ConnectLoopback(port);
        QVERIFY(fd >= 0);
        // Announces a 200 MB body and sends none of it, so any answer must come from the head
        // alone.
        const std::string head = "POST /router/rest HTTP/1.1\r\nHost: x\r\nContent-Length: "
                                 "209715200\r\n\r\n";
        QCOMPARE(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
        // Answered at once, without waiting for (or buffering) 200 MB.
        char buffer[256] = {};
        // A 10 s receive timeout, so a server that waits for the body fails the test instead of
        // hanging it.
        timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
        ::close(fd);
        QVERIFY(n > 0);
        // The buffer was zeroed and one byte is kept back, so the reply reads as a terminated
        // string.
        QVERIFY2(std::string_view(buffer).starts_with("HTTP/1.1 413"), buffer);
    }

    // A Host the server can use becomes the picture base; markup or no Host falls back to its own
    // address.
    void pictureHost_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("picBase"); // %1: the sandbox's own address
        QTest::newRow("as reached") << "sandbox.test:81"
                                    << "http://sandbox.test:81/pics/";
        QTest::newRow("markup in Host") << "x\"><script>"
                                        << "http://%1/pics/";
        QTest::newRow("no Host") << ""
                                 << "http://%1/pics/";
    }
    void pictureHost() {
        QFETCH(QString, host);
        QFETCH(QString, picBase);
        TSandboxServer sandbox;
        const int port = sandbox.Start();
        const std::string query = search::BuildQuery(
            StartUp(), kCredentials.AppKey, kCredentials.AppSecret, QDateTime::currentDateTime());
        // Sent raw, since the client's HTTP code would always send its own Host header.
        const std::string answer =
            RawExchange(port, "GET /router/rest?" + query + " HTTP/1.1\r\n" +
                                  (host.isEmpty() ? "" : "Host: " + host.toStdString() + "\r\n") +
                                  "Connection: close\r\n\r\n");
        const auto split = answer.find("\r\n\r\n");
        QVERIFY2(split != std::string::npos, answer.c_str());
        // Looks only in the head, up to the blank line, for the content type.
        QVERIFY(answer.substr(0, split + 2)
                    .find("\r\nContent-Type: text/javascript;charset=UTF-8\r\n") !=
                std::string::npos);
        const QJsonArray items = ItemsOf(
            QJsonDocument::fromJson(QByteArray::fromStdString(answer.substr(split + 4))).object());
        QCOMPARE(items.size(), 40);
        // Fills the sandbox's own address and port into the rows that fall back to it.
        const QString expected = picBase.arg("127.0.0.1:" + QString::number(port));
        for (const QJsonValue& v : items)
            QCOMPARE(v["pic_url"].toString(), expected + v["iid"].toString() + ".jpg");
    }

    void clockOfTheServer() {
        TSandboxServer sandbox;
        sandbox.Start();
        // Fixes the server's clock at kNow while the requests are signed with the times given
        // below.
        sandbox.SetClock([] { return kNow; });
        const auto code = [&](const QDateTime& at) {
            const fetch::THttpResult r = fetch::HttpGet(
                sandbox.RouterUrl() +
                search::BuildQuery(StartUp(), kCredentials.AppKey, kCredentials.AppSecret, at));
            return QJsonDocument::fromJson(
                       QByteArray::fromStdString(r.Body))["error_response"]["code"]
                .toInt();
        };
        QCOMPARE(code(kNow), 0);
        // 601 s old is refused, so the accepted age is no more than 600 s.
        QCOMPARE(code(kNow.addSecs(-601)), 31);
    }

    // The program must stop with exit code 0 on SIGTERM and on SIGINT, even when it starts with
    // SIGINT ignored.
    void program_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignoredByParent");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        // A shell's background job starts with SIGINT ignored.
        QTest::newRow("SIGINT ignored by the parent") << int(SIGINT) << true;
    }
    void program() {
        QFETCH(int, signal);
        QFETCH(bool, ignoredByParent);
        const QString binary = SandboxBinary();
        // Its own key, secret, item count and seed, which the totals below verify.
        const QStringList args = {
            "--port", "0",         "--items",  "3000",         "--seed",
            "5",      "--app-key", "87654321", "--app-secret", QString(32, 'a')};
        QProcess sandbox;
        DieWithParent(sandbox);
        // The shell ignores SIGINT, then execs the binary with "$0" and "$@", so the program
        // starts with SIGINT ignored as a background job would.
        if (ignoredByParent)
            sandbox.start("/bin/sh",
                          QStringList{"-c", "trap '' INT; exec \"$0\" \"$@\"", binary} + args);
        else
            sandbox.start(binary, args);
        // Port 0 lets the system choose; the program reports the port on its first line.
        const int port = ListeningPort(sandbox);
        QVERIFY(port > 0);

        const std::string router = "http://127.0.0.1:" + std::to_string(port) + "/router/rest?";
        // Gives the total of a blank search, or the negated error code when the router refuses.
        const auto total = [&](const std::string& key, const std::string& secret) {
            const fetch::THttpResult r = fetch::HttpGet(
                router + search::BuildQuery(Blank(), key, secret, QDateTime::currentDateTime()));
            const QJsonObject json =
                QJsonDocument::fromJson(QByteArray::fromStdString(r.Body)).object();
            return json.contains("error_response") ? -json["error_response"]["code"].toInt()
                                                   : Total(json);
        };
        // The program's own key and secret find all 3000 items; the default credentials are
        // refused with 29.
        QCOMPARE(total("87654321", std::string(32, 'a')), 3000);
        QCOMPARE(total(kCredentials.AppKey, kCredentials.AppSecret), -29);

        ::kill(static_cast<pid_t>(sandbox.processId()), signal);
        // A normal exit with code 0 shows the signal was caught, not fatal.
        QVERIFY(sandbox.waitForFinished(20000));
        QCOMPARE(sandbox.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sandbox.exitCode(), 0);
    }

    // Each row is an argument list the program must refuse before it starts serving.
    void programRejectsBadOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown option") << QStringList{"--colour", "red"};
        QTest::newRow("port not a number") << QStringList{"--port", "http"};
        QTest::newRow("port too big") << QStringList{"--port", "70000"};
        QTest::newRow("missing value") << QStringList{"--seed"};
        QTest::newRow("port=value not a number") << QStringList{"--port=http"};
        QTest::newRow("negative count") << QStringList{"--items=-5"};
        QTest::newRow("stray argument") << QStringList{"8930"};
        QTest::newRow("idle-exit not a number") << QStringList{"--idle-exit=soon"};
        QTest::newRow("quota not a number") << QStringList{"--quota-per-day=many"};
        QTest::newRow("fault rate above 1") << QStringList{"--fault-rate=1.5"};
        QTest::newRow("fault rate negative") << QStringList{"--fault-rate=-0.1"};
    }
    void programRejectsBadOptions() {
        QFETCH(QStringList, args);
        QProcess sandbox;
        DieWithParent(sandbox);
        sandbox.start(SandboxBinary(), args);
        QVERIFY(sandbox.waitForFinished(20000));
        // A refusal exits with 2, and stderr starts with the program's name and includes the
        // usage.
        QCOMPARE(sandbox.exitCode(), 2);
        const QByteArray err = sandbox.readAllStandardError();
        QVERIFY2(err.startsWith("vendrix-sandbox: ") && err.contains("\nUsage: "), err.constData());
    }

    // The version line is the program's name and VENDRIX_VERSION, and nothing else.
    void programVersion() {
        QProcess sandbox;
        sandbox.start(SandboxBinary(), {"--version"});
        QVERIFY(sandbox.waitForFinished(20000));
        QCOMPARE(sandbox.exitCode(), 0);
        QCOMPARE(sandbox.readAllStandardOutput(),
                 QByteArray("vendrix-sandbox " VENDRIX_VERSION "\n"));
    }

    // The usage a manual page is made from: the program's name and every option.
    void programHelp() {
        // The usage must begin with the program's name and list every option with its argument.
        QProcess sandbox;
        sandbox.start(SandboxBinary(), {"--help"});
        QVERIFY(sandbox.waitForFinished(20000));
        QCOMPARE(sandbox.exitCode(), 0);
        const QString help = QString::fromUtf8(sandbox.readAllStandardOutput());
        QVERIFY2(help.startsWith("Usage: vendrix-sandbox [options]\n"), qPrintable(help));
        for (const char* option :
             {"--host <address>", "--port <port>", "--app-key <key>", "--app-secret <secret>",
              "--items <n>", "--seed <n>", "--catalog <path>", "--log", "--idle-exit <seconds>",
              "--quota-per-minute <n>", "--quota-per-day <n>", "--fault-rate <r>", "--version",
              "--help"})
            QVERIFY2(help.contains(option), option);
    }

    // With --idle-exit the program ends by itself, exit code 0, once nobody has
    // asked anything for that long: not while requests keep coming or a
    // connection is open, and soon after the last request even while a client
    // keeps connecting only to see whether it listens.
    void programIdleExit() {
        QProcess sandbox;
        DieWithParent(sandbox);
        // An idle time of 2 s, so each wait below is set against it.
        sandbox.start(SandboxBinary(), {"--port=0", "--items=3000", "--idle-exit=2"});
        const int port = ListeningPort(sandbox);
        QVERIFY(port > 0);
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        const std::vector<std::string> paths = {
            "/router/rest?" + search::BuildQuery(StartUp(), kCredentials.AppKey,
                                                 kCredentials.AppSecret,
                                                 QDateTime::currentDateTime()),
            "/newrank/s_red_1.gif", "/pics/1.jpg", "/auction/item_detail.jhtml?item_id=1"};
        // Asks for one of four kinds of path in turn; any HTTP status counts, and only a failed
        // exchange (status 0) fails.
        const auto ask = [&](std::size_t i) {
            const fetch::THttpResult r = fetch::HttpGet(origin + paths[i % paths.size()]);
            QVERIFY2(r.Status != 0, r.Error.c_str());
        };
        // Requests of every kind, 250 ms apart, for longer than the idle time.
        for (std::size_t i = 0; i < 12; ++i) {
            // Twelve requests 250 ms apart cover 3 s, longer than the 2 s idle time, and the
            // program must be running before each one.
            QTest::qWait(250);
            QVERIFY2(sandbox.state() == QProcess::Running, qPrintable(QString::number(i)));
            ask(i);
        }
        // An open connection that asks nothing keeps it too.
        const int held = ConnectLoopback(port);
        QVERIFY(held >= 0);
        // Held open without a request for 3 s, the connection alone must keep the program running.
        QTest::qWait(3000);
        QVERIFY(sandbox.state() == QProcess::Running);
        // This request sets the last activity just before the held connection closes.
        ask(0); // the last request, before the idle connection goes
        QElapsedTimer quiet;
        quiet.start();
        ::close(held);
        // Probes connect and close at once without asking anything; they must not keep the program
        // alive.
        while (sandbox.state() == QProcess::Running && quiet.elapsed() < 10000) {
            // A failed probe means the program has stopped listening, which is expected once it is
            // ending.
            const int probe = ConnectLoopback(port);
            if (probe >= 0)
                ::close(probe);
            sandbox.waitForFinished(100);
        }
        QCOMPARE(sandbox.state(), QProcess::NotRunning);
        // The program may not end before about the idle time after the last request; 1800 ms
        // leaves room for timing.
        QVERIFY2(quiet.elapsed() >= 1800, qPrintable(QString::number(quiet.elapsed())));
        QCOMPARE(sandbox.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sandbox.exitCode(), 0);
    }

    // Both option forms, the key and secret from the environment (options
    // win), and the request log.
    void programOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("log");
        const QString secret(32, 'a');
        QTest::newRow("--opt=value") << QStringList{"--port=0", "--items=3000",
                                                    "--app-key=87654321", "--app-secret=" + secret}
                                     << QStringList() << false;
        QTest::newRow("secret from the environment")
            << QStringList{"--port", "0", "--items", "3000", "--app-key", "87654321"}
            << QStringList{"VENDRIX_APP_SECRET=" + secret} << false;
        QTest::newRow("key and secret from the environment")
            << QStringList{"--port=0", "--items=3000"}
            << QStringList{"VENDRIX_APP_KEY=87654321", "VENDRIX_APP_SECRET=" + secret} << false;
        QTest::newRow("option over the environment")
            << QStringList{"--port=0", "--items=3000", "--app-secret=" + secret}
            << QStringList{"VENDRIX_APP_KEY=87654321", "VENDRIX_APP_SECRET=" + QString(32, 'b')}
            << false;
        QTest::newRow("--log") << QStringList{"--port=0", "--items=3000", "--log"}
                               << QStringList{"VENDRIX_APP_KEY=87654321",
                                              "VENDRIX_APP_SECRET=" + secret}
                               << true;
    }
    // Each row must give the program key 87654321 and a secret of 32 'a's, since the query below
    // always uses those.
    void programOptions() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, environment);
        QFETCH(bool, log);
        QProcess sandbox;
        // Removes any key and secret inherited from the test's environment, so only the row's
        // values count.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("VENDRIX_APP_KEY");
        env.remove("VENDRIX_APP_SECRET");
        for (const QString& a : environment)
            env.insert(a.section('=', 0, 0), a.section('=', 1));
        sandbox.setProcessEnvironment(env);
        sandbox.start(SandboxBinary(), args);
        const int port = ListeningPort(sandbox);
        QVERIFY(port > 0);

        const std::string path = "/router/rest?";
        // One blank search, which must find all 3000 items whichever way the credentials came.
        const std::string query = search::BuildQuery(Blank(), "87654321", std::string(32, 'a'),
                                                     QDateTime::currentDateTime());
        const fetch::THttpResult r =
            fetch::HttpGet("http://127.0.0.1:" + std::to_string(port) + path + query);
        QCOMPARE(Total(QJsonDocument::fromJson(QByteArray::fromStdString(r.Body)).object()), 3000);

        // The first line was taken by ListeningPort, so the next line is the log of this request.
        if (log) {
            QVERIFY(sandbox.canReadLine() || sandbox.waitForReadyRead(20000));
            const QString logged = QString::fromUtf8(sandbox.readLine());
            // The log line is the method, the path with its signature hidden, the status and the
            // body size.
            QCOMPARE(logged,
                     QString::fromStdString("GET " + fetch::WithoutSign(path + query) + " 200 " +
                                            std::to_string(r.Body.size()) + "\n"));
            QVERIFY(logged.contains("&sign=(hidden) 200 "));
        } else {
            // Without --log nothing more may appear on stdout.
            QVERIFY(!sandbox.waitForReadyRead(300));
        }
        sandbox.terminate();
        QVERIFY(sandbox.waitForFinished(20000));
        QCOMPARE(sandbox.exitCode(), 0);
    }

    // The program's own quota: the second call of the day is refused.
    void programQuota() {
        QProcess sandbox;
        DieWithParent(sandbox);
        // A daily quota of 1, so the second call must be refused with code 7 and the app count
        // sub_code.
        sandbox.start(SandboxBinary(), {"--port=0", "--items=3000", "--quota-per-day=1"});
        const int port = ListeningPort(sandbox);
        QVERIFY(port > 0);
        const auto ask = [&] {
            const fetch::THttpResult r = fetch::HttpGet(
                "http://127.0.0.1:" + std::to_string(port) + "/router/rest?" +
                search::BuildQuery(Blank(), kCredentials.AppKey, kCredentials.AppSecret,
                                   QDateTime::currentDateTime()));
            return QJsonDocument::fromJson(QByteArray::fromStdString(r.Body)).object();
        };
        // The first call is answered with the whole set of 3000 items.
        QCOMPARE(Total(ask()), 3000);
        const QJsonObject refused = ask();
        QCOMPARE(refused["error_response"]["code"].toInt(), 7);
        QCOMPARE(refused["error_response"]["sub_code"].toString(),
                 QString("accesscontrol.limited-by-app-access-count"));
        QVERIFY2(QRegularExpression("^This ban will last for \\d+ more seconds$")
                     .match(refused["error_response"]["sub_msg"].toString())
                     .hasMatch(),
                 qPrintable(refused["error_response"]["sub_msg"].toString()));
        QCOMPARE(MissingErrorFields(refused), QString());
        sandbox.terminate();
        QVERIFY(sandbox.waitForFinished(20000));
        QCOMPARE(sandbox.exitCode(), 0);
    }

    // A second sandbox must not share the port (SO_REUSEPORT would let it).
    void portAlreadyTaken() {
        // The first server takes a port chosen by the system; the second must fail to bind it.
        TSandboxServer first;
        const int port = first.Start("127.0.0.1", 0);
        TSandboxServer second;
        // Start throws when the port is in use, so two servers never listen on one port.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, second.Start("127.0.0.1", port));

        QProcess sandbox;
        // The program given the same port must exit with 1 and the port-in-use message.
        sandbox.start(SandboxBinary(), {"--items=100", "--port=" + QString::number(port)});
        QVERIFY(sandbox.waitForFinished(20000));
        QCOMPARE(sandbox.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(sandbox.readAllStandardError()),
                 QStringLiteral("vendrix-sandbox: port %1 on 127.0.0.1 is in use\n").arg(port));
    }
};

// Runs the tests without a GUI; the moc file supplies the slots' meta-object.
QTEST_GUILESS_MAIN(TestSandbox)
#include "tst_sandbox.moc"
