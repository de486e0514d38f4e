#pragma once
#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace velquarin {

// A failed step of an update installation; the message is German and is
// shown to the user as it is.
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Whether `signature` (64 bytes) is the Ed25519 signature of the file at
// `path` under `publicKey` (32 raw bytes). Raises UpdateError with a German
// message when the file cannot be read or the signature does not match.
void verifyPackageSignature(const QString &path, const QByteArray &signature, const QByteArray &publicKey);

// Unpacks the zip file at `zipPath` into the existing folder `target`. Every
// entry is checked first: an absolute name, a ".." segment, a symbolic link
// or any other special file refuses the whole package before anything is
// written. Unix permission bits of the entries are kept (the executable).
void extractPackage(const QString &zipPath, const QString &target);

}  // namespace velquarin
