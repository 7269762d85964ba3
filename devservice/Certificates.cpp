/*
 * Makes or loads the certificate and private key for a TLS server. MakeServerIdentity creates two
 * keys, has NewCertificate build a self-signed authority and then a server certificate signed by
 * it, and writes the authority's certificate to a file. LoadServerIdentity reads both parts from
 * PEM files and checks that they belong together. Both fill the caller's identity only after every
 * step has succeeded, so a failure leaves it untouched.
 */
#include "devservice/Certificates.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace devservice {

namespace {

// Takes the oldest entry of the thread's OpenSSL error queue and empties the rest, so a later
// failure does not report a stale cause.
std::string OpenSslError(const char* what) {
  unsigned long code = ERR_get_error();
  char text[256] = "";
  if (code) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return std::string(what) + (code ? std::string(": ") + text : std::string());
}

PkeyPtr NewKey() {
  return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

// The context names the subject and issuer certificates, because values such as "hash" and
// "keyid:always" are computed from them. The subject's public key must therefore be set
// beforehand.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool added = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so the extension is freed whether or not it was added.
  X509_EXTENSION_free(ext);
  return added;
}

// A certificate for subjectKey named commonName, signed by issuerKey under
// issuer (itself when issuer is null).
X509Ptr NewCertificate(EVP_PKEY* subjectKey,
                       const char* commonName,
                       X509* issuer,
                       EVP_PKEY* issuerKey,
                       bool authority) {
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  // The field counts from zero: 2 means version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // Clearing the top bit keeps the serial number within 16 bytes in its signed DER encoding.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  if (!number) return nullptr;
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  // An hour of slack covers clocks that disagree a little.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Valid for 30 days from now.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Quorvale test service"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer the certificate names itself, which makes it a self-signed root.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  bool ok = true;
  if (authority) {
    // pathlen:0 lets the authority sign server certificates but no further authorities. The
    // subject key identifier is what the server certificate's authority key identifier later
    // refers to.
    ok = AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    // Clients compare the host they connect to with the subject alternative names, so the address
    // needs an IP entry; a DNS entry would not match it.
    ok = AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
         AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

}  // namespace

bool MakeServerIdentity(const std::filesystem::path& caFile,
                        ServerIdentity* identity,
                        std::string* error) {
  // This key is freed when the function returns, so nothing more can be signed by this authority.
  // Another call makes a new one, and clients then have to trust the new file.
  PkeyPtr caKey = NewKey();
  PkeyPtr serverKey = NewKey();
  if (!caKey || !serverKey) {
    *error = OpenSslError("key generation failed");
    return false;
  }
  X509Ptr ca = NewCertificate(caKey.get(), "Quorvale test authority", nullptr, caKey.get(), true);
  if (!ca) {
    *error = OpenSslError("authority certificate failed");
    return false;
  }
  X509Ptr server = NewCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false);
  if (!server) {
    *error = OpenSslError("server certificate failed");
    return false;
  }
  std::error_code ec;
  // An error here is not reported by itself; a missing folder shows up as the failing fopen below.
  if (caFile.has_parent_path()) std::filesystem::create_directories(caFile.parent_path(), ec);
  FILE* out = fopen(caFile.c_str(), "w");
  if (!out) {
    *error = "cannot write " + caFile.string();
    return false;
  }
  bool written = PEM_write_X509(out, ca.get()) == 1;
  // fclose comes first in the expression so that the file is closed even after a failed write, and
  // its result counts because buffered data may fail only then.
  written = fclose(out) == 0 && written;
  if (!written) {
    *error = "cannot write " + caFile.string();
    return false;
  }
  identity->certificate = std::move(server);
  identity->key = std::move(serverKey);
  return true;
}

bool LoadServerIdentity(const std::filesystem::path& certFile,
                        const std::filesystem::path& keyFile,
                        ServerIdentity* identity,
                        std::string* error) {
  FILE* in = fopen(certFile.c_str(), "r");
  if (!in) {
    *error = "cannot read " + certFile.string();
    return false;
  }
  X509Ptr cert(PEM_read_X509(in, nullptr, nullptr, nullptr));
  fclose(in);
  in = fopen(keyFile.c_str(), "r");
  if (!in) {
    *error = "cannot read " + keyFile.string();
    return false;
  }
  PkeyPtr key(PEM_read_PrivateKey(in, nullptr, nullptr, nullptr));
  fclose(in);
  // A null from either reader means unusable PEM content; the last test refuses a key that does
  // not match the certificate.
  if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1) {
    *error = OpenSslError("certificate or key unusable");
    return false;
  }
  identity->certificate = std::move(cert);
  identity->key = std::move(key);
  return true;
}

}  // namespace devservice
