#pragma once
// TLS material for tests: a self-signed CA and a server certificate signed by
// it, made with OpenSSL and written as PEM files, so that a test's HTTPS
// server on 127.0.0.1 can be trusted through the "CAFile" setting alone.
#include <filesystem>
#include <string>
#include <vector>

namespace qvtest {

struct TlsMaterial {
  std::filesystem::path ca_certificate;
  std::filesystem::path server_certificate;
  std::filesystem::path server_key;
};

// Writes ca.pem, server.pem and server-key.pem into `folder` (created). The
// server certificate names the given DNS names and IP addresses and is valid
// from an hour ago for a day. Throws std::runtime_error on an OpenSSL failure.
TlsMaterial MakeTlsMaterial(const std::filesystem::path& folder,
                            const std::vector<std::string>& dns_names = {"localhost"},
                            const std::vector<std::string>& ip_addresses = {"127.0.0.1"});

// Sets HKEY_LOCAL_MACHINE\SOFTWARE\Quorvale Player "CAFile" to the path.
void TrustCaFile(const std::filesystem::path& ca_certificate);

}  // namespace qvtest
