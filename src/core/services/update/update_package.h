#pragma once
#include "error/domain_error.h"

#include <QByteArray>
#include <QString>

namespace velquarin {

// A failed step of an update installation; the message is German and is
// shown to the user as it is.
class UpdateError : public DomainError {
public:
    using DomainError::DomainError;
};

// What the publisher signs for a release: the package's asset name, the
// release's tag and the SHA-256 of the package, one per line. The version is
// signed with the package, so whoever controls the feed cannot offer an older
// signed package under a newer tag.
QByteArray updateManifest(const QString &assetName, const QString &tag, const QByteArray &packageSha256);

// Whether `signature` (64 bytes) is the Ed25519 signature, under `publicKey`
// (32 raw bytes), of the manifest of the file at `path` as the package
// `assetName` of release `tag`. Raises UpdateError with a German message when
// the file cannot be read or the signature does not match.
void verifyPackageSignature(const QString &path, const QString &assetName, const QString &tag,
                            const QByteArray &signature, const QByteArray &publicKey);

// Unpacks the zip file at `zipPath` into the existing folder `target`. Every
// entry is checked first: an absolute name, a ".." segment, a symbolic link
// or any other special file refuses the whole package before anything is
// written. Unix permission bits of the entries are kept (the executable).
void extractPackage(const QString &zipPath, const QString &target);

}  // namespace velquarin
