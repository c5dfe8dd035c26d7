#pragma once

#include "Services/Runtime/VeltorRuntimeContext.h"

#include <QNetworkAccessManager>

namespace veltor {

// The network access of an isolated test run (made by
// VeltorRuntime::makeNetworkAccessManager()): no cache, no cookies, no proxy, no
// stored credentials, and every request that the context does not allow fails
// without touching the network, with QNetworkReply::ProtocolUnknownError (the
// "unsupported URL" of the request layer) and an empty body.
//
// Redirects are checked too: a request that would follow redirects on its own
// is switched to user-verified redirects, and each redirect target must pass
// the context's allowsNetwork() (and the request's own policy: no https to http,
// or same origin) or the reply is aborted (OperationCanceledError). Requests
// with ManualRedirectPolicy are left alone: their caller starts a new request
// for the target, which is checked like any other. A caller's own
// UserVerifiedRedirectPolicy is kept; refused targets are aborted before the
// caller's handler can allow them.
//
// Lives on the thread that created it, like any QNetworkAccessManager.
class VeltorIsolatedNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit VeltorIsolatedNetworkAccessManager(VeltorRuntimeContext context, QObject* parent = nullptr);

    const VeltorRuntimeContext& context() const { return m_context; }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    void guardRedirects(QNetworkReply* reply, QNetworkRequest::RedirectPolicy policy, const QUrl& start);

    VeltorRuntimeContext m_context;
};

} // namespace veltor
