/*
 * Builds a throwaway certificate chain with OpenSSL and records which CA file to trust in the
 * registry. MakeTlsMaterial makes two P-256 keys, signs the CA certificate with its own key and
 * the server certificate with that same CA key, then writes three PEM files. The CA's private key
 * is not among them, so nothing more can be issued from this CA once the call returns. TrustCaFile
 * is a separate step that stores the path it is given. Failures the code checks for surface as
 * std::runtime_error, and the unique_ptr aliases free keys and certificates on that path too.
 */
#include "testsupport/TestTls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "platform/registry/Registry.h"

namespace qvtest {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TLS material: ") + what);
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation");
  return key;
}

// The value is in OpenSSL's extension configuration syntax, where a leading "critical," marks the
// extension critical. The context carries both certificates because "hash" reads the subject's
// public key and "keyid" the issuer's key identifier, so those must be set before the call.
// X509_add_ext stores a copy, hence the free at the end.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  Check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// The result has no issuer, extensions or signature yet. The caller must sign last, since the
// signature covers everything else in the certificate.
Cert NewCertificate(const std::string& common_name, EVP_PKEY* key, long serial) {
  Cert cert(X509_new());
  Check(cert != nullptr, "certificate");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Both offsets are seconds from now, so the whole span is 25 hours.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  return cert;
}

// A non-null `cert` is written and `key` ignored; with a null `cert` the private key is written,
// unencrypted.
void WritePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* file = fopen(path.c_str(), "wb");
  Check(file != nullptr, "file");
  const bool ok = cert
                      ? PEM_write_X509(file, cert) == 1
                      : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // Closed before the check, so a failed write does not leak the handle when Check throws.
  fclose(file);
  Check(ok, "PEM");
}

}  // namespace

TlsMaterial MakeTlsMaterial(const std::filesystem::path& folder,
                            const std::vector<std::string>& dns_names,
                            const std::vector<std::string>& ip_addresses) {
  std::filesystem::create_directories(folder);

  Key ca_key = NewKey();
  Cert ca = NewCertificate("Quorvale Test CA", ca_key.get(), 1);
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Needed before the server certificate is built: its authority key identifier is copied from
  // this one.
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  Check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "CA signature");

  Key server_key = NewKey();
  Cert server = NewCertificate("Quorvale Test Server", server_key.get(), 2);
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  std::string names;
  for (const std::string& dns : dns_names)
    names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const std::string& ip : ip_addresses)
    names += (names.empty() ? "IP:" : ",IP:") + ip;
  AddExtension(server.get(), ca.get(), NID_basic_constraints, "CA:FALSE");
  AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  if (!names.empty()) AddExtension(server.get(), ca.get(), NID_subject_alt_name, names);
  AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
  Check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "server signature");

  TlsMaterial material{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
  WritePem(material.ca_certificate, ca.get(), nullptr);
  WritePem(material.server_certificate, server.get(), nullptr);
  WritePem(material.server_key, nullptr, server_key.get());
  return material;
}

void TrustCaFile(const std::filesystem::path& ca_certificate) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvale Player", 0, nullptr, 0, KEY_ALL_ACCESS,
                     nullptr, &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("TLS material: registry");
  }
  const std::string path = ca_certificate.string();
  // The size includes the terminating NUL, as REG_SZ data does.
  const LSTATUS status =
      RegSetValueEx(key, "CAFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                    static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) throw std::runtime_error("TLS material: registry value");
}

}  // namespace qvtest
