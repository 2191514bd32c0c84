/*
 * Turns a problem record into a coarse kind and two texts: an English line for the log and a
 * Chinese message for the window that tells the user which setting to check. KindOf groups the
 * detailed problems into the kinds callers branch on. Describe builds both texts from the record's
 * fields, escaping the text that came from outside before it is used.
 */
#include "fetch/Failure.h"

#include "search/Host.h"
#include "search/LogText.h"

namespace vendrix::fetch {

// Several problems share one kind, so callers that only tell proxy, timeout, certificate or
// redirect failures apart need not know every problem.
EFailure KindOf(EProblem what) {
    switch (what) {
    case EProblem::None:
        return EFailure::None;
    case EProblem::NotHttpUrl:
        return EFailure::Other;
    case EProblem::ProxySetting:
    case EProblem::ProxyResolve:
    case EProblem::ProxyConnect:
    case EProblem::ProxyRefused:
    case EProblem::TunnelFailed:
        return EFailure::Proxy;
    case EProblem::Overtaken:
        return EFailure::Aborted;
    case EProblem::Resolve:
        return EFailure::Resolve;
    case EProblem::ConnectRefused:
        return EFailure::ConnectRefused;
    case EProblem::ConnectTimeout:
    case EProblem::TlsTimeout:
    case EProblem::ReadTimeout:
        return EFailure::Timeout;
    case EProblem::Connect:
    case EProblem::SendFailed:
        return EFailure::Connect;
    case EProblem::CaFile:
    case EProblem::CertificateName:
    case EProblem::CertificateUntrusted:
    case EProblem::CertificateExpired:
    case EProblem::CertificateRejected:
        return EFailure::Certificate;
    case EProblem::Tls:
        return EFailure::Tls;
    case EProblem::BadAnswer:
        return EFailure::BadAnswer;
    case EProblem::BodyTooLarge:
    case EProblem::TooManyCookies:
        return EFailure::TooLarge;
    case EProblem::TooManyRedirects:
    case EProblem::RedirectUnfollowable:
    case EProblem::RedirectToPlain:
        return EFailure::Redirect;
    case EProblem::Status:
        return EFailure::Status;
    case EProblem::Decode:
        return EFailure::Decode;
    }
    // Reached only by a value outside the listed enumerators.
    return EFailure::Other;
}

TFailureText Describe(const TProblem& p) {
    // Outside text (a certificate's names, an address, a charset) never
    // reaches a log line or the window with its control characters.
    const std::string names = search::EscapeControls(p.Names, 200);
    const std::string subject = search::EscapeControls(p.Subject);
    const std::string& host = p.Host;
    const std::string where = search::HostAndPort(p.Host, p.Port);
    const std::string status = std::to_string(p.Status);
    // Every case but None goes through this, so the kind always comes from KindOf and cannot
    // disagree with the texts.
    const auto text = [&p](std::string error, std::string userError) {
        return TFailureText{KindOf(p.What), std::move(error), std::move(userError)};
    };
    switch (p.What) {
    case EProblem::None:
        // No problem gives an empty text with kind None.
        return {};
    case EProblem::NotHttpUrl:
        return text("not an http URL: " + subject + " (" + p.Reason + ")",
                    "平台地址不是 http:// 或 https:// 地址：请检查 router 设置。");
    case EProblem::ProxySetting:
        return text(p.Reason, "代理设置不是 http://主机:端口 形式的地址：请检查 proxy "
                              "设置或 http_proxy、https_proxy 环境变量。");
    case EProblem::Overtaken:
        // This is what a search shows when Abort cut it off.
        return text("overtaken by a newer search", "已被新的搜索取代。");
    case EProblem::Resolve:
        return text("cannot connect to " + host + ": " + p.Reason,
                    "找不到" + where + "（" + host + "）：请检查router 设置中的主机名和网络连接。");
    case EProblem::ProxyResolve:
        return text("cannot connect to proxy " + p.Proxy + ": " + p.Reason,
                    "找不到代理服务器 " + p.Proxy + "（" + host +
                        "）：请检查proxy 设置中的主机名和网络连接。");
    case EProblem::ProxyConnect:
        return text("cannot connect to proxy " + p.Proxy + ": " + p.Reason,
                    "无法连接到代理服务器 " + p.Proxy +
                        "：请检查 proxy 设置，并确认代理服务器正在运行。");
    case EProblem::ConnectRefused:
        return text("cannot connect to " + host + ": " + p.Reason,
                    "无法连接到 " + where +
                        "：连接被拒绝。请确认该地址上的服务正在运行，或检查 router 设置。");
    case EProblem::ConnectTimeout:
        return text("cannot connect to " + host + ": " + p.Reason,
                    "连接 " + where + " 超时：请检查网络连接和 router 设置，稍后重试。");
    case EProblem::Connect:
        return text("cannot connect to " + host + ": " + p.Reason,
                    "无法连接到 " + where + "（" + p.Reason + "）：请检查网络连接和 router 设置。");
    case EProblem::ProxyRefused:
        // Both 407 and 401 are taken as the proxy asking for a login, and the message shows the
        // user-and-password form of the proxy setting.
        if (p.Status == 407 || p.Status == 401)
            return text("proxy " + p.Proxy + " answered " + status,
                        "代理服务器 " + p.Proxy +
                            " 要求登录（407）：请在 proxy 设置中写上用户名和密码，"
                            "如 http://用户名:密码@主机:端口。");
        return text("proxy " + p.Proxy + " answered " + status,
                    "代理服务器 " + p.Proxy + " 拒绝了请求（" + status +
                        "）：请检查 proxy 设置，或确认代理能访问平台地址。");
    case EProblem::TunnelFailed:
        // Reason holds the transport error from the CONNECT exchange; a refusal by status comes as
        // ProxyRefused instead.
        return text("proxy " + p.Proxy + " did not open a tunnel: " + p.Reason,
                    "代理服务器 " + p.Proxy + " 没有建立到 " + where +
                        " 的通道：请检查 proxy 设置。");
    case EProblem::CaFile:
        return text("cannot read ca_file " + subject + ": " + p.Reason,
                    "无法读取 ca_file 设置的证书文件 " + subject + "：请确认它存在且是 PEM 格式。");
    case EProblem::CertificateName:
        // names is the escaped list from the certificate, and host is the name it was checked
        // against.
        return text("certificate is for " + names + ", not " + host,
                    "服务器的证书属于 " + names + "，而不是 " + host +
                        "：请检查 router 设置中的主机名。");
    case EProblem::CertificateUntrusted:
        return text("certificate not trusted: " + p.Reason + " (set ca_file to trust a private CA)",
                    "服务器 " + host +
                        " 的证书不受信任（不是由本机信任的证书机构签发）：如果它来自公司或自建的"
                        "证书机构，请在 ca_file 设置中指定该机构的证书文件（PEM）。");
    case EProblem::CertificateExpired:
        return text("certificate not valid now: " + p.Reason,
                    "服务器 " + host +
                        " 的证书已过期或尚未生效：请联系服务器的管理员，或检查本机的日期和时间。");
    case EProblem::CertificateRejected:
        return text("certificate rejected: " + p.Reason,
                    "服务器 " + host + " 的证书未通过验证（" + p.Reason + "）。");
    case EProblem::TlsTimeout:
        // The timeout texts carry no Reason, only where the wait ran out.
        return text("TLS handshake timed out",
                    "与 " + where +
                        " 建立加密连接超时：请检查 router 设置中的地址和端口，稍后重试。");
    case EProblem::Tls:
        return text("TLS handshake failed: " + p.Reason,
                    "与 " + where + " 建立加密连接（TLS）失败（" + p.Reason +
                        "）：请确认 router 设置中的地址确实是 https 服务，端口正确。");
    case EProblem::SendFailed:
        return text("cannot send the request: " + p.Reason,
                    "请求没能发送到 " + where + "（连接中断）：请稍后重试。");
    case EProblem::ReadTimeout:
        return text("read timed out", "服务器 " + where + " 长时间没有应答：请稍后重试。");
    case EProblem::BadAnswer:
        return text(p.Reason,
                    "服务器的应答不完整或不是 HTTP 应答：请检查 router 设置中的地址、端口和"
                    "协议（http 或 https），稍后重试。");
    case EProblem::BodyTooLarge:
        // The limit is shown in whole MiB by shifting 20 bits: 8388608 bytes shows as 8, and a
        // limit under 1 MiB shows as 0.
        return text("bad answer: " + p.Reason, "服务器的应答太大，超过了 " +
                                                   std::to_string(p.Limit >> 20) +
                                                   " MB：请检查 router 设置中的地址。");
    case EProblem::TooManyRedirects:
        return text("too many redirects", "服务器重定向的次数太多：请检查 router 设置中的地址。");
    case EProblem::TooManyCookies:
        return text("too many cookies", "服务器设置的 Cookie 太多：请检查 router 设置中的地址。");
    case EProblem::RedirectUnfollowable:
        return text("redirect without a followable Location: " + p.Reason,
                    "服务器把请求转到了无法访问的地址：请检查 router 设置。");
    case EProblem::RedirectToPlain:
        return text("refused to follow a redirect from https to http",
                    "服务器要把加密的 https 请求转到不加密的 http 地址，已拒绝："
                    "请检查 router 设置，或联系平台的管理员。");
    case EProblem::Status:
        // Statuses from 500 up are called server errors and ask for a retry; lower ones point at
        // the router and key settings.
        return text("HTTP status " + status,
                    p.Status >= 500 ? "服务器出错（HTTP " + status + "）：请稍后重试。"
                                    : "服务器拒绝了请求（HTTP " + status +
                                          "）：请检查 router、app_key 和 app_secret 设置。");
    case EProblem::Decode:
        return text("the body does not decode as " + subject,
                    "服务器的应答与它声明的字符编码不符，无法显示：请稍后重试，"
                    "或联系平台的管理员。");
    }
    // Reached only by a value outside the listed enumerators.
    return {};
}

} // namespace vendrix::fetch
