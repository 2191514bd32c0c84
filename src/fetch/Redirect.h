#pragma once

#include "fetch/Cookies.h"
#include "fetch/Failure.h"
#include "fetch/Url.h"

#include <optional>
#include <string>
#include <vector>

// What the client does with an answer: take its body, follow it somewhere
// else, or end the fetch as a failure.
namespace vendrix::fetch {

// The answers the client follows: 3xx other than 304, and any answer with a
// Location other than 201.
bool IsRedirect(int status, bool hasLocation);

// The head of an answer, as far as the policy looks at it.
struct TAnswerHead {
    int Status = 0;
    std::optional<std::string> Location;
    bool ProxyAuthenticate = false;
    std::vector<std::string> SetCookies;
};

struct TVerdict {
    enum class EAction { TakeBody, Follow, Fail };
    EAction Action = EAction::TakeBody;
    std::optional<TUrl> Next; // Follow: where to
    TProblem Problem;         // Fail: why
};

// The verdict on `answer` to a request for `target`:
// - a plain-HTTP proxy (`proxy` set and `target` not TLS) answering 407, 502,
//   504 or with Proxy-Authenticate speaks for itself: the proxy refused;
// - a redirect is followed while fewer than `maxRedirects` were, its
//   cookies kept in `jar`, to an http or https address, never from https to http;
// - any other status than 2xx fails; a 2xx answer's body is taken.
TVerdict Judge(const TUrl& target, const TAnswerHead& answer, const std::string* proxy,
               int redirects, int maxRedirects, TCookieJar& jar);

} // namespace vendrix::fetch
