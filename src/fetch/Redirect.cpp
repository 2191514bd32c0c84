/*
 * Decides what the client does with each answer's head: it fails a plain-HTTP proxy's own refusal,
 * follows redirects while keeping their cookies, and takes only a 2xx body.
 */
#include "fetch/Redirect.h"

namespace vendrix::fetch {

bool IsRedirect(int status, bool hasLocation) {
    // For example, 304 is never followed, 200 with a Location is followed, and 201 with a Location
    // is not.
    return (status >= 300 && status <= 399 && status != 304) || (hasLocation && status != 201);
}

TVerdict Judge(const TUrl& target, const TAnswerHead& answer, const std::string* proxy,
               int redirects, int maxRedirects, TCookieJar& jar) {
    const auto fail = [](TProblem problem) {
        return TVerdict{TVerdict::EAction::Fail, std::nullopt, std::move(problem)};
    };
    // A proxy forwarding plain HTTP answers for itself when it will not
    // or cannot: it wants credentials, or the server is out of its reach.
    if (proxy && !target.Tls &&
        (answer.Status == 407 || answer.Status == 502 || answer.Status == 504 ||
         answer.ProxyAuthenticate))
        return fail({.What = EProblem::ProxyRefused, .Proxy = *proxy, .Status = answer.Status});
    if (IsRedirect(answer.Status, answer.Location.has_value())) {
        // `redirects` counts those already followed; with a limit of 14, the fifteenth redirect
        // answer fails the fetch.
        if (redirects >= maxRedirects)
            return fail({.What = EProblem::TooManyRedirects});
        // Cookies are kept before the Location is resolved, so that the next request to the same
        // host carries them.
        if (!jar.Keep(target, answer.SetCookies))
            return fail({.What = EProblem::TooManyCookies});
        std::string why;
        // A 3xx without a Location reaches ResolveLocation as an empty string, which decides
        // whether it can be followed.
        std::optional<TUrl> next = ResolveLocation(target, answer.Location.value_or(""), &why);
        if (!next)
            return fail({.What = EProblem::RedirectUnfollowable, .Reason = why});
        if (target.Tls && !next->Tls)
            return fail({.What = EProblem::RedirectToPlain});
        return {TVerdict::EAction::Follow, std::move(next), {}};
    }
    if (answer.Status < 200 || answer.Status > 299)
        return fail({.What = EProblem::Status, .Status = answer.Status});
    // The default verdict is TakeBody.
    return {};
}

} // namespace vendrix::fetch
