#include "desk/window/ProxyFactory.h"

#include "desk/core/Logging.h"

#include <stdexcept>

namespace vendrix::desk {

TProxyFactory::TProxyFactory(std::string setting, search::TVariable environment)
    : FSetting(std::move(setting)), FEnvironment(std::move(environment)) {}

QList<QNetworkProxy> TProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
    const bool tls = query.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    try {
        const auto proxy =
            search::ProxyFor(FSetting, tls, query.peerHostName().toStdString(), FEnvironment);
        if (!proxy)
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(proxy->Host),
                              proxy->Port, QString::fromStdString(proxy->User),
                              QString::fromStdString(proxy->Password))};
    } catch (const std::invalid_argument& e) {
        qCWarning(lcDesk, "no picture fetched: %s", e.what());
        // A proxy that can neither tunnel nor forward: Qt refuses the request
        // ("No suitable proxy found"), where an empty list would go direct.
        QNetworkProxy none(QNetworkProxy::HttpProxy);
        none.setCapabilities({});
        return {none};
    }
}

} // namespace vendrix::desk
