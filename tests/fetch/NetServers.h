#pragma once

// Real servers for the TLS and proxy tests and the TLS benchmark, started on
// free loopback ports in a throw-away folder and stopped with their object:
// a certificate authority and server certificates made by `openssl`, nginx
// as a TLS front, and tinyproxy as a forward proxy.

#include "ScriptedServer.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vendrix::testing {

// A loopback port free a moment ago.
inline std::uint16_t FreePort() {
    return TScriptedServer::ClosedPort();
}

inline bool Accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

inline void RunOpenssl(const QString& folder, const QStringList& arguments) {
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl " + arguments.join(' ').toStdString() + ": " +
                                 openssl.readAll().toStdString());
}

// A throw-away certificate authority and the server certificates it signs.
class TCertificates {
public:
    TCertificates() {
        if (!FDir.isValid())
            throw std::runtime_error("no temporary folder");
        RunOpenssl(FDir.path(),
                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-subj", "/CN=Vendrix Test CA", "-days", "2", "-keyout", "ca.key",
                    "-out", "ca.pem"});
    }

    QString Path(const QString& name) const { return FDir.filePath(name); }
    QString CaFile() const { return Path("ca.pem"); }

    // `name`.pem and `name`.key: a certificate for `altNames` ("DNS:localhost,
    // IP:127.0.0.1") signed by the authority, valid for `days` (-1: expired
    // a day ago).
    void Issue(const QString& name, const QString& altNames, int days = 2) {
        RunOpenssl(FDir.path(),
                   {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-subj", "/CN=" + name, "-keyout", name + ".key", "-out", name + ".csr"});
        WriteFile(Path(name + ".ext"), ("subjectAltName=" + altNames + "\n").toUtf8());
        RunOpenssl(FDir.path(), {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey",
                                 "ca.key", "-CAcreateserial", "-days", QString::number(days),
                                 "-extfile", name + ".ext", "-out", name + ".pem"});
    }

private:
    QTemporaryDir FDir;
};

// A server program run in the foreground from a folder of its own, on a free
// port; stopped (and waited for) with the object.
class TServerProcess {
public:
    TServerProcess() = default;
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;
    ~TServerProcess() { Stop(); }

    void Stop() {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    QString Folder() const { return FDir.path(); }
    QByteArray Output() { return FProcess.readAll(); }

protected:
    // Starts `program` once the configuration `makeConfig(port)` is written
    // and waits until it listens; a port taken in between is tried again.
    template <class MakeConfig>
    std::uint16_t Launch(const QString& program, const QStringList& arguments,
                         const QString& configName, MakeConfig makeConfig,
                         std::uint16_t readyPort = 0) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::uint16_t port = FreePort();
            WriteFile(FDir.filePath(configName), makeConfig(port));
            FProcess.setProcessChannelMode(QProcess::MergedChannels);
            FProcess.setWorkingDirectory(FDir.path());
            FProcess.start(program, arguments);
            if (!FProcess.waitForStarted(10000))
                throw std::runtime_error("cannot start " + program.toStdString());
            const std::uint16_t probe = readyPort ? readyPort : port;
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 10000 && FProcess.state() == QProcess::Running &&
                   !Accepts(probe))
                QThread::msleep(20);
            if (FProcess.state() == QProcess::Running && Accepts(probe))
                return port;
            Stop();
        }
        throw std::runtime_error(program.toStdString() +
                                 " did not start: " + FProcess.readAll().toStdString());
    }

    QTemporaryDir FDir;
    QProcess FProcess;
};

// nginx (nginx-light) answering HTTPS on a free loopback port with
// `certificate` (the name given to TCertificates::Issue).
// - Http(): a TLS-terminating HTTP front passing every request to `upstream`
//   (a gateway as a real platform has one).
// - Stream(): TLS terminated and the bytes inside passed on as they are, so
//   `upstream` sees exactly what the client sent.
// With an empty `certificate` it answers plain HTTP. `protocols` are the TLS
// versions it accepts. In Http mode TlsLog() has a
// line for each request: the TLS version and "r" when its handshake resumed
// a session, "." when it was a full one.
class TNginx : public TServerProcess {
public:
    enum class EMode { Http, Stream };

    TNginx(const TCertificates& certs, const QString& certificate, std::uint16_t upstream,
           EMode mode = EMode::Http, const QString& protocols = QStringLiteral("TLSv1.2 TLSv1.3")) {
        const QString cert = certs.Path(certificate + ".pem");
        const QString key = certs.Path(certificate + ".key");
        const QString dir = FDir.path();
        FPort = Launch(
            QStringLiteral("nginx"),
            {"-p", dir, "-e", dir + "/error.log", "-c", dir + "/nginx.conf"}, "nginx.conf",
            [&](std::uint16_t port) {
                // No certificate: plain HTTP, the same front without TLS.
                QString tls = QStringLiteral("listen 127.0.0.1:%1").arg(port);
                if (certificate.isEmpty())
                    tls += QStringLiteral(";\n");
                else
                    tls += QStringLiteral(" ssl;\nssl_certificate %1;\n"
                                          "ssl_certificate_key %2;\nssl_protocols %3;\n")
                               .arg(cert, key, protocols);
                QString server;
                if (mode == EMode::Http)
                    server = QStringLiteral("http {\n"
                                            "access_log %1/access.log;\n"
                                            "log_format tls '$ssl_protocol "
                                            "$ssl_session_reused';\n"
                                            "access_log %1/tls.log tls;\n"
                                            "client_body_temp_path %1/body;\n"
                                            "proxy_temp_path %1/proxy;\n"
                                            "fastcgi_temp_path %1/fastcgi;\n"
                                            "uwsgi_temp_path %1/uwsgi;\n"
                                            "scgi_temp_path %1/scgi;\n"
                                            "server {\n%2"
                                            "location / { proxy_pass http://127.0.0.1:%3; }\n"
                                            "}\n}\n")
                                 .arg(dir, tls)
                                 .arg(upstream);
                else
                    server =
                        QStringLiteral("stream {\nserver {\n%1proxy_pass 127.0.0.1:%2;\n}\n}\n")
                            .arg(tls)
                            .arg(upstream);
                QString modules;
                if (mode == EMode::Stream)
                    modules =
                        QStringLiteral("load_module %1;\n")
                            .arg(QStringLiteral("/usr/lib/nginx/modules/ngx_stream_module.so"));
                return (modules +
                        QStringLiteral("daemon off;\nmaster_process off;\npid %1/nginx.pid;\n"
                                       "error_log %1/error.log;\nevents {}\n")
                            .arg(dir) +
                        server)
                    .toUtf8();
            });
    }

    std::uint16_t Port() const { return FPort; }
    QByteArray TlsLog() const { return ReadAll(FDir.filePath("tls.log")); }
    // "https://localhost:PORT" (the name the test certificates are for).
    std::string Origin(const std::string& host = "localhost") const {
        return "https://" + host + ":" + std::to_string(FPort);
    }

private:
    std::uint16_t FPort = 0;
};

// tinyproxy as a forward proxy on a free loopback port, logging every
// request line; with `user` set it wants Basic credentials.
class TTinyproxy : public TServerProcess {
public:
    explicit TTinyproxy(const QString& user = {}, const QString& password = {}) {
        const QString dir = FDir.path();
        FPort = Launch(QStringLiteral("tinyproxy"), {"-d", "-c", dir + "/tinyproxy.conf"},
                       "tinyproxy.conf", [&](std::uint16_t port) {
                           QString conf =
                               QStringLiteral("Port %1\nListen 127.0.0.1\n"
                                              "Timeout 30\nLogFile \"%2/tinyproxy.log\"\n"
                                              "LogLevel Info\nMaxClients 20\n"
                                              "Allow 127.0.0.1\n")
                                   .arg(port)
                                   .arg(dir);
                           if (!user.isEmpty())
                               conf += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
                           return conf.toUtf8();
                       });
    }

    std::uint16_t Port() const { return FPort; }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(FPort); }
    QByteArray Log() const { return ReadAll(FDir.filePath("tinyproxy.log")); }

private:
    std::uint16_t FPort = 0;
};

} // namespace vendrix::testing
