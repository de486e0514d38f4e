/*
 * Checks an update package against its signature and unpacks it. The signature covers a short
 * manifest text, not the package's bytes, so the file is hashed first and the manifest rebuilt
 * from that hash, the asset name and the tag. Unpacking runs twice over the archive: the first
 * pass reads and checks names and modes, the second writes. The two steps do not know each other:
 * extractPackage looks at no signature, so a caller must have verified the same file before.
 */
#include "services/update/update_package.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <zip.h>

#include <sys/stat.h>

#include <memory>

namespace velquarin {

QByteArray updateManifest(const QString &assetName, const QString &tag, const QByteArray &packageSha256)
{
    // The signed text must match byte for byte, including the '\n' after the last line. The hash
    // goes in as 64 lowercase hex digits, not as its 32 raw bytes.
    return "velquarin-pos-update 1\n" + assetName.toUtf8() + '\n' + tag.toUtf8() + '\n' + packageSha256.toHex() + '\n';
}

void verifyPackageSignature(const QString &path, const QString &assetName, const QString &tag,
                            const QByteArray &signature, const QByteArray &publicKey)
{
    const QString invalid = QStringLiteral("Update-Paket abgelehnt: Signatur ungültig");
    // Raw Ed25519 signatures and public keys have these fixed lengths. Anything else is refused
    // before the file is opened.
    if (signature.size() != 64 || publicKey.size() != 32)
        throw UpdateError(invalid);
    QFile file(path);
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    // addData reads the open file piece by piece to its end, so the package need not fit into
    // memory.
    if (!file.open(QIODevice::ReadOnly) || !sha256.addData(&file))
        throw UpdateError(QStringLiteral("Update-Paket konnte nicht gelesen werden: %1").arg(file.errorString()));
    const QByteArray manifest = updateManifest(assetName, tag, sha256.result());

    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const uchar *>(publicKey.constData()),
                                    publicKey.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so OpenSSL wants no digest type here and takes the whole
    // message in one call. EVP_DigestVerify answers 1 for a match, 0 for a mismatch and possibly a
    // negative value for an error, hence the comparison with 1 and not a plain truth test.
    const bool ok = key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const uchar *>(signature.constData()),
                                     signature.size(), reinterpret_cast<const uchar *>(manifest.constData()),
                                     static_cast<size_t>(manifest.size())) == 1;
    if (!ok)
        throw UpdateError(invalid);
}

namespace {

using ZipPtr = std::unique_ptr<zip_t, void (*)(zip_t *)>;

void closeZip(zip_t *z)
{
    // zip_discard drops the handle without writing anything back to the archive, which zip_close
    // might do.
    if (z)
        zip_discard(z);
}

QString refused(const QString &name)
{
    return QStringLiteral("Update-Paket abgelehnt: unzulässiger Eintrag „%1“").arg(name);
}

// The entry's Unix mode, 0 when the archive was made elsewhere.
mode_t unixMode(zip_t *z, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX)
        return 0;
    // Unix archivers keep st_mode in the upper 16 bits: 0x81ED0000 gives 0x81ED, octal 0100755, a
    // regular file with rwxr-xr-x.
    return static_cast<mode_t>(attributes >> 16);
}

void checkEntry(const QString &name, mode_t mode)
{
    // The colon test catches drive names such as "C:\x", and with them any name whose second
    // character is a colon.
    if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\') ||
        (name.size() >= 2 && name.at(1) == u':'))
        throw UpdateError(refused(name));
    // Backslashes count as separators too: "a\..\b" splits into "a", ".." and "b" and is refused.
    // Whole segments are compared, so "a..b" passes.
    const QStringList segments = QString(name).replace(u'\\', u'/').split(u'/');
    if (segments.contains(QStringLiteral("..")))
        throw UpdateError(refused(name));
    // Type 0 passes, since archives without Unix modes carry none. A symbolic link (S_IFLNK) fails
    // here.
    const mode_t type = mode & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR)
        throw UpdateError(refused(name));
}

QFile::Permissions permissionsOf(mode_t mode, bool directory)
{
    // The mask drops setuid, setgid and sticky. An entry without permission bits gets the usual
    // defaults.
    mode_t bits = mode & 0777;
    if (bits == 0)
        bits = directory ? 0755 : 0644;
    QFile::Permissions p;
    if (bits & S_IRUSR) p |= QFile::ReadOwner | QFile::ReadUser;
    if (bits & S_IWUSR) p |= QFile::WriteOwner | QFile::WriteUser;
    if (bits & S_IXUSR) p |= QFile::ExeOwner | QFile::ExeUser;
    if (bits & S_IRGRP) p |= QFile::ReadGroup;
    if (bits & S_IWGRP) p |= QFile::WriteGroup;
    if (bits & S_IXGRP) p |= QFile::ExeGroup;
    if (bits & S_IROTH) p |= QFile::ReadOther;
    if (bits & S_IWOTH) p |= QFile::WriteOther;
    if (bits & S_IXOTH) p |= QFile::ExeOther;
    return p;
}

}  // namespace

void extractPackage(const QString &zipPath, const QString &target)
{
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's headers more strictly and fail to open it
    // on a contradiction.
    ZipPtr zip(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error), closeZip);
    if (!zip)
        throw UpdateError(QStringLiteral("Update-Paket ist kein gültiges Zip-Archiv"));

    struct Entry {
        zip_uint64_t index;
        QString name;
        mode_t mode;
    };
    QList<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // With this flag libzip hands the name out as UTF-8, whatever encoding it guessed, which
        // fits fromUtf8 below.
        const char *raw = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            throw UpdateError(QStringLiteral("Update-Paket ist beschädigt"));
        Entry e{static_cast<zip_uint64_t>(i), QString::fromUtf8(raw), unixMode(zip.get(), i)};
        checkEntry(e.name, e.mode);
        entries.append(e);
    }

    const QDir root(target);
    for (const Entry &e : entries) {
        // Either sign is enough: without a Unix mode only the trailing slash marks a folder.
        const bool directory = e.name.endsWith(u'/') || (e.mode & S_IFMT) == S_IFDIR;
        const QString path = root.filePath(e.name);
        if (directory) {
            if (!QDir().mkpath(path))
                throw UpdateError(QStringLiteral("Ordner konnte nicht angelegt werden: %1").arg(e.name));
            continue;
        }
        // An archive may list a file without its folder, or before it.
        if (!QDir().mkpath(QFileInfo(path).path()))
            throw UpdateError(QStringLiteral("Ordner konnte nicht angelegt werden: %1").arg(e.name));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> in(zip_fopen_index(zip.get(), e.index, 0), zip_fclose);
        QFile out(path);
        // Truncate lets a later entry of the same name replace an earlier one. An error from here
        // on leaves the entries already written in `target`.
        if (!in || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw UpdateError(QStringLiteral("Eintrag konnte nicht entpackt werden: %1").arg(e.name));
        char buffer[64 * 1024];
        for (;;) {
            // A negative count is a read or checksum error, 0 the end of the entry.
            const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
            if (n < 0)
                throw UpdateError(QStringLiteral("Update-Paket ist beschädigt: %1").arg(e.name));
            if (n == 0)
                break;
            if (out.write(buffer, n) != n)
                throw UpdateError(QStringLiteral("Eintrag konnte nicht entpackt werden: %1").arg(e.name));
        }
        out.close();
        // Set after the content is written, so that an entry without write permission can still be
        // filled.
        out.setPermissions(permissionsOf(e.mode, false));
    }
}

}  // namespace velquarin
