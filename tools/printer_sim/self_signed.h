#pragma once
#include <QSslCertificate>
#include <QSslKey>

namespace velquarin::sim {

// A fresh EC key and a self-signed certificate for "localhost" / 127.0.0.1,
// made at run time (like the certificate a printer makes for itself). Null
// values when OpenSSL fails.
struct SelfSignedIdentity {
    QSslCertificate certificate;
    QSslKey key;
};
SelfSignedIdentity makeSelfSignedIdentity();

}  // namespace velquarin::sim
