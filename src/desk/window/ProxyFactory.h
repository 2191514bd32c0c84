#pragma once

#include "search/Proxy.h"

#include <QNetworkProxyFactory>

#include <string>

namespace vendrix::desk {

// The proxy setting (search::ProxyFor) for Qt's network access: each request
// goes where the search's fetch would send one to its host, through the
// setting's proxy or, for "system", the scheme's variable unless no_proxy
// names the host. A setting or variable that is no proxy address refuses the
// request: it never goes around the proxy.
class TProxyFactory : public QNetworkProxyFactory {
public:
    TProxyFactory(std::string setting, search::TVariable environment);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

private:
    std::string FSetting;
    search::TVariable FEnvironment;
};

} // namespace vendrix::desk
