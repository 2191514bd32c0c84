#pragma once

#include "fetch/Url.h"

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The cookies of one fetch: what the answers set goes on the redirected
// requests of the same fetch, to the host and port that set it, and nowhere else.
namespace vendrix::fetch {

class TCookieJar {
public:
    void Clear();

    // The Cookie header for a request to `url`: "name=value; ..." in name
    // order, "" when there is none.
    std::string Header(const TUrl& url) const;

    // Keeps what the Set-Cookie lines of an answer from `url` set, and drops
    // what they delete (Max-Age zero or less, or an Expires in the past; a
    // valid Max-Age wins over Expires). False when the cookies grow past the limit.
    bool Keep(const TUrl& url, const std::vector<std::string>& setCookies);

    // True when the Set-Cookie line deletes its cookie at `now`.
    static bool IsDeletion(std::string_view setCookie, std::time_t now);

private:
    // By "host:port", name to value.
    std::map<std::string, std::map<std::string, std::string>> FJars;
};

} // namespace vendrix::fetch
