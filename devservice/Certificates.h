#pragma once
// The TLS identity of the stand-in: a throw-away certificate authority and a
// server certificate it signed for 127.0.0.1 and localhost, made with
// OpenSSL at start. Only the authority's certificate is written out (for the
// clients to trust); the private keys stay in memory.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>

namespace devservice {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct ServerIdentity {
  X509Ptr certificate;
  PkeyPtr key;
};

// Makes a new authority and server certificate and writes the authority's
// certificate (PEM) to caFile. Returns false with a message on failure.
[[nodiscard]] bool MakeServerIdentity(const std::filesystem::path& caFile,
                                      ServerIdentity* identity,
                                      std::string* error);

// Loads a given certificate and key (PEM files).
[[nodiscard]] bool LoadServerIdentity(const std::filesystem::path& certFile,
                                      const std::filesystem::path& keyFile,
                                      ServerIdentity* identity,
                                      std::string* error);

}  // namespace devservice
