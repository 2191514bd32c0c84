#include "fetch/Http.h"

#include "fetch/Connection.h"
#include "fetch/Cookies.h"
#include "fetch/Failure.h"
#include "fetch/Redirect.h"
#include "search/Charset.h"
#include "search/LogText.h"
#include "search/Proxy.h"

#include <stdexcept>

// The fetch itself: a request, the policy's verdict on its answer, and the
// next request for a redirect. The policies live with their own files:
// Url (addresses), Connection (connecting, the proxy tunnel and the exchange),
// Tls (trust and the certificate's names), Cookies, Redirect (redirects and
// statuses) and Failure (the words for what went wrong).
namespace vendrix::fetch {

struct THttpClient::TImpl {
    THttpOptions Options;
    TConnection Connection{Options};
    TCookieJar Cookies; // for one Get only

    explicit TImpl(THttpOptions options) : Options(std::move(options)) {}
};

THttpClient::THttpClient(THttpOptions options)
    : FImpl(std::make_unique<TImpl>(std::move(options))) {}

THttpClient::~THttpClient() {
    Disconnect();
}

void THttpClient::Abort() {
    FImpl->Connection.Abort();
}

void THttpClient::Disconnect() {
    FImpl->Connection.Close();
}

THttpResult THttpClient::Get(const std::string& url) {
    THttpResult result;
    const auto fail = [&result](const TProblem& problem) {
        TFailureText text = Describe(problem);
        result.Kind = text.Kind;
        result.Error = std::move(text.Error);
        result.UserError = std::move(text.UserError);
    };
    std::string why;
    std::optional<TUrl> target = ParseUrl(url, &why);
    if (!target) {
        // The address may hold a password and the signature.
        fail({.What = EProblem::NotHttpUrl, .Reason = why, .Subject = search::WithoutSign(url)});
        return result;
    }
    FImpl->Cookies.Clear();
    for (;;) {
        std::optional<search::TProxy> proxy;
        try {
            proxy = search::ProxyFor(FImpl->Options.Proxy, target->Tls, target->Host,
                                     search::ProcessVariable);
        } catch (const std::invalid_argument& e) {
            fail({.What = EProblem::ProxySetting, .Reason = e.what()});
            break;
        }
        TAnswer answer = FImpl->Connection.Exchange(*target, proxy, FImpl->Cookies.Header(*target));
        Disconnect();
        if (FImpl->Connection.Aborted()) {
            fail({.What = EProblem::Overtaken});
            break;
        }
        result.Status = answer.Status;
        result.ContentType = answer.ContentType;
        result.Resumed = answer.Resumed;
        if (answer.Failure) {
            fail(answer.Failure);
            break;
        }
        const std::string proxyName = proxy ? proxy->Name() : std::string();
        TVerdict verdict = Judge(*target, answer, proxy ? &proxyName : nullptr, result.Redirects,
                                 FImpl->Options.MaxRedirects, FImpl->Cookies);
        if (verdict.Action == TVerdict::EAction::Fail) {
            fail(verdict.Problem);
            break;
        }
        if (verdict.Action == TVerdict::EAction::Follow) {
            target = std::move(verdict.Next);
            ++result.Redirects;
            continue;
        }
        std::optional<std::string> body = search::DecodeBody(answer.Body, answer.ContentType);
        if (!body) {
            fail({.What = EProblem::Decode, .Subject = search::CharsetOf(answer.ContentType)});
            break;
        }
        result.Ok = true;
        result.Body = std::move(*body);
        break;
    }
    FImpl->Cookies.Clear();
    return result;
}

THttpResult HttpGet(const std::string& url, const THttpOptions& options) {
    THttpClient client(options);
    return client.Get(url);
}

} // namespace vendrix::fetch
