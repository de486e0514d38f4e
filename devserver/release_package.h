#pragma once
// Update packages of the stand-in's release feed: a zip writer and the
// development signing key. Tests use both to make good and tampered packages.
#include <QByteArray>
#include <QList>
#include <QString>

namespace velquarin::dev {

struct ZipEntry {
    QString name;             // as stored, unchecked ("../x" and "/x" are written as given)
    QByteArray data;
    unsigned int mode = 0644; // Unix mode; S_IFLNK | 0777 makes a symbolic link to `data`
    bool directory = false;
};

// A zip archive of the entries, in memory; empty on failure.
QByteArray makeZip(const QList<ZipEntry> &entries);

// The detached Ed25519 signature (64 bytes) of `data` under the stand-in's
// development key (a setting of the build).
QByteArray signWithDevKey(const QByteArray &data);

// The signature a release publishes for `package` as its update package
// under `tag`: the development key's signature of the update manifest.
QByteArray signRelease(const QByteArray &package, const QString &tag);

}  // namespace velquarin::dev
