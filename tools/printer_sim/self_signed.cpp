/*
 * Creates a P-256 key and a certificate signed with that same key, then hands both to Qt as PEM
 * text through memory buffers, without touching the disk. Smart pointers with the matching OpenSSL
 * free function release everything on early returns. If creating, signing or encoding fails, both
 * results are null, which listenEpos() checks.
 */
#include "self_signed.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace velquarin::sim {

namespace {
template <auto Fn>
struct Free {
    template <typename T>
    void operator()(T *p) const { Fn(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Free<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Free<BIO_free>>;

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // Copies the bytes, since data points into memory the BIO owns and frees.
    return QByteArray(data, static_cast<qsizetype>(size));
}

bool addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext() stored its own copy, so this one must be freed either way.
    X509_EXTENSION_free(ext);
    return ok;
}
SelfSignedIdentity failed()
{
    SelfSignedIdentity none;
    return none;
}
}  // namespace

SelfSignedIdentity makeSelfSignedIdentity()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert)
        return failed();
    // The field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting an hour back tolerates a client clock that runs slightly slow.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Velquarin printer simulator"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    // Signing comes last because the signature covers all the fields set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return failed();

    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_X509(certBio.get(), cert.get()) ||
        !PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        return failed();
    return {QSslCertificate(bioBytes(certBio.get()), QSsl::Pem), QSslKey(bioBytes(keyBio.get()), QSsl::Ec, QSsl::Pem)};
}

}  // namespace velquarin::sim
