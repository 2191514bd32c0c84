// The fetch's policies on their own, without a socket: the cookie jar, the
// names a certificate is for, the redirect-and-status verdict and the words
// for a failure.

#include "fetch/Cookies.h"
#include "fetch/Failure.h"
#include "fetch/Redirect.h"
#include "fetch/Tls.h"

#include <QTest>

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <memory>

using namespace vendrix::fetch;

namespace {

using TCertificate = std::unique_ptr<X509, decltype(&X509_free)>;

// A self-signed certificate with `commonName` and, when not empty,
// `altNames` ("DNS:a.example,IP:127.0.0.1") as its alternative names.
TCertificate Certificate(const std::string& commonName, const std::string& altNames) {
    static EVP_PKEY* key = EVP_EC_gen("P-256");
    TCertificate cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               static_cast<int>(commonName.size()), -1, 0);
    X509_set_issuer_name(cert.get(), name);
    if (!altNames.empty()) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
        X509_EXTENSION* ext =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, altNames.c_str());
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert.get(), key, EVP_sha256());
    return cert;
}

TUrl Url(const std::string& text) {
    return ParseUrl(text).value_or(TUrl{});
}

} // namespace

class TestPolicy : public QObject {
    Q_OBJECT

private slots:
    // What each answer sets goes back to the same host and port only; a
    // deletion drops the cookie; the whole jar has a limit.
    void cookies_data() {
        QTest::addColumn<QStringList>("steps"); // "url|Set-Cookie|Set-Cookie..." in order
        QTest::addColumn<QString>("url");       // asked for after the steps
        QTest::addColumn<QString>("header");    // its Cookie header, "!" when a step overflowed
        QTest::newRow("one cookie")
            << QStringList{"http://a/|sid=1; Path=/; HttpOnly"} << "http://a/x"
            << "sid=1";
        QTest::newRow("in name order, last value wins")
            << QStringList{"http://a/|sid=1|lang=zh", "http://a/|sid=2"} << "http://a/"
            << "lang=zh; sid=2";
        QTest::newRow("another host") << QStringList{"http://a/|sid=1"} << "http://b/"
                                      << "";
        QTest::newRow("another port") << QStringList{"http://a/|sid=1"} << "http://a:81/"
                                      << "";
        QTest::newRow("scheme's port is the same port")
            << QStringList{"http://a:80/|sid=1"} << "http://a/"
            << "sid=1";
        QTest::newRow("blanks trimmed")
            << QStringList{"http://a/|  sid = 1 ; Secure"} << "http://a/"
            << "sid=1";
        QTest::newRow("no name, no equals: ignored")
            << QStringList{"http://a/|=1|bare"} << "http://a/"
            << "";
        QTest::newRow("Max-Age=0 deletes")
            << QStringList{"http://a/|sid=1|lang=zh", "http://a/|sid=; Max-Age=0"} << "http://a/"
            << "lang=zh";
        QTest::newRow("past Expires deletes")
            << QStringList{"http://a/|sid=1",
                           "http://a/|sid=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}
            << "http://a/"
            << "";
        QTest::newRow("Max-Age wins over a past Expires")
            << QStringList{"http://a/|sid=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60"}
            << "http://a/"
            << "sid=x";
        QTest::newRow("future Expires keeps")
            << QStringList{"http://a/|sid=x; expires=Fri, 01-Jan-2100 00:00:00 GMT"} << "http://a/"
            << "sid=x";
        QTest::newRow("over 8 kB")
            << QStringList{"http://a/|big=" + QString(8200, 'x')} << "http://a/"
            << "!";
    }
    void cookies() {
        QFETCH(QStringList, steps);
        QFETCH(QString, url);
        QFETCH(QString, header);
        TCookieJar jar;
        bool kept = true;
        for (const QString& step : steps) {
            QStringList parts = step.split('|');
            const TUrl from = Url(parts.takeFirst().toStdString());
            std::vector<std::string> lines;
            for (const QString& line : parts)
                lines.push_back(line.toStdString());
            kept = jar.Keep(from, lines) && kept;
        }
        QCOMPARE(kept ? QString::fromStdString(jar.Header(Url(url.toStdString()))) : "!", header);
        jar.Clear();
        QCOMPARE(jar.Header(Url(url.toStdString())), std::string());
    }

    // A certificate is for the names and addresses it lists; its common name
    // counts only when it lists no DNS names.
    void certificateNames_data() {
        QTest::addColumn<QString>("commonName");
        QTest::addColumn<QString>("altNames");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("isFor");
        QTest::addColumn<QString>("names"); // as a failure shows them
        QTest::newRow("DNS name") << "x"
                                  << "DNS:gw.example.com"
                                  << "gw.example.com" << true << "gw.example.com";
        QTest::newRow("case") << "x"
                              << "DNS:GW.Example.com"
                              << "gw.example.COM" << true << "GW.Example.com";
        QTest::newRow("another name")
            << "x"
            << "DNS:other.example,DNS:third.example"
            << "gw.example.com" << false << "other.example, third.example";
        QTest::newRow("wildcard, one label") << "x"
                                             << "DNS:*.example.com"
                                             << "gw.example.com" << true << "*.example.com";
        QTest::newRow("wildcard, not two labels") << "x"
                                                  << "DNS:*.example.com"
                                                  << "a.gw.example.com" << false << "*.example.com";
        QTest::newRow("address") << "x"
                                 << "IP:127.0.0.1"
                                 << "127.0.0.1" << true << "127.0.0.1";
        QTest::newRow("address is no DNS name") << "x"
                                                << "DNS:127.0.0.1"
                                                << "127.0.0.1" << false << "127.0.0.1";
        QTest::newRow("IPv6 address") << "x"
                                      << "IP:::1"
                                      << "::1" << true << "::1";
        QTest::newRow("common name without alternative names")
            << "gw.example.com"
            << ""
            << "gw.example.com" << true << "gw.example.com";
        QTest::newRow("common name ignored beside DNS names")
            << "gw.example.com"
            << "DNS:other.example"
            << "gw.example.com" << false << "other.example";
    }
    void certificateNames() {
        QFETCH(QString, commonName);
        QFETCH(QString, altNames);
        QFETCH(QString, host);
        QFETCH(bool, isFor);
        QFETCH(QString, names);
        const TCertificate cert = Certificate(commonName.toStdString(), altNames.toStdString());
        QVERIFY(cert);
        QCOMPARE(CertificateIsFor(cert.get(), host.toStdString()), isFor);
        QCOMPARE(QString::fromStdString(CertificateNames(cert.get())), names);
    }

    // A certificate's name with a new line and a terminal escape is escaped
    // in both texts.
    void certificateNamesEscapedInTexts() {
        const TCertificate cert = Certificate("a\nb\x1b[31m", "");
        TCertificateCheck check;
        check.Names = CertificateNames(cert.get());
        const TFailureText text = Describe(CertificateProblem(check, "gw.example.com"));
        QCOMPARE(text.Kind, EFailure::Certificate);
        QCOMPARE(text.Error, "certificate is for a\\nb\\x1b[31m, not gw.example.com");
        QVERIFY2(text.UserError.find("a\\nb\\x1b[31m") != std::string::npos,
                 text.UserError.c_str());
    }

    // The verdict on an answer: take the body, follow, or fail with which problem.
    void verdicts_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location"); // "-": none
        QTest::addColumn<bool>("viaProxy");
        QTest::addColumn<int>("redirects");    // followed before
        QTest::addColumn<QString>("expected"); // "body", "follow <url>" or "fail <problem>"
        QTest::newRow("200") << "http://a/r" << 200 << "-" << false << 0 << "body";
        QTest::newRow("302") << "http://a/r" << 302 << "/n?x=1" << false << 0
                             << "follow http://a/n?x=1";
        QTest::newRow("304 is no redirect")
            << "http://a/r" << 304 << "-" << false << 0 << "fail HTTP status 304";
        QTest::newRow("200 with Location follows")
            << "http://a/r" << 200 << "b" << false << 0 << "follow http://a/b";
        QTest::newRow("201 with Location does not")
            << "http://a/r" << 201 << "b" << false << 0 << "body";
        QTest::newRow("14 followed, one more refused")
            << "http://a/r" << 302 << "/n" << false << 14 << "fail too many redirects";
        QTest::newRow("http to https")
            << "http://a/r" << 301 << "https://a/s" << false << 0 << "follow https://a/s";
        QTest::newRow("https to http") << "https://a/r" << 301 << "http://a/s" << false << 0
                                       << "fail refused to follow a redirect from https to http";
        QTest::newRow("Location to another scheme")
            << "http://a/r" << 302 << "ftp://a/f" << false << 0
            << "fail redirect without a followable Location: the Location is not an http:// or "
               "https:// address";
        QTest::newRow("Location with a control byte in the host")
            << "http://a/r" << 302 << "http://evil%0d%0aX/" << false << 0
            << "fail redirect without a followable Location: the host holds a control character";
        QTest::newRow("404") << "http://a/r" << 404 << "-" << false << 0 << "fail HTTP status 404";
        QTest::newRow("502 from a plain proxy")
            << "http://a/r" << 502 << "-" << true << 0 << "fail proxy p:1 answered 502";
        QTest::newRow("502 through a tunnel is the server's")
            << "https://a/r" << 502 << "-" << true << 0 << "fail HTTP status 502";
    }
    void verdicts() {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QString, location);
        QFETCH(bool, viaProxy);
        QFETCH(int, redirects);
        QFETCH(QString, expected);
        TAnswerHead answer;
        answer.Status = status;
        if (location != "-")
            answer.Location = location.toStdString();
        const std::string proxy = "p:1";
        TCookieJar jar;
        const TVerdict verdict = Judge(Url(target.toStdString()), answer,
                                       viaProxy ? &proxy : nullptr, redirects, 14, jar);
        QString got;
        switch (verdict.Action) {
        case TVerdict::EAction::TakeBody:
            got = "body";
            break;
        case TVerdict::EAction::Follow:
            got = "follow " + QString::fromStdString(UrlText(*verdict.Next));
            break;
        case TVerdict::EAction::Fail:
            got = "fail " + QString::fromStdString(Describe(verdict.Problem).Error);
            break;
        }
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestPolicy)
#include "tst_policy.moc"
