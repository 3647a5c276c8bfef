// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/tls_setup.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <openssl/ssl.h>

#include "worker/netrc_file.h"
#include "worker/retrieval.h"

namespace pullvex::worker {

namespace {

std::string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

int fileType(const std::string& type) { return type == "DER" ? SSL_FILETYPE_ASN1 : SSL_FILETYPE_PEM; }

// An encrypted key is refused rather than asked for on the terminal.
int noPassphrase(char*, int, int, void*) { return 0; }

using Context = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

}  // namespace

TlsSetup::TlsSetup(const WorkerOptions& options)
    : m_options(options), m_caFile(options.caCertificate), m_caDirectory(options.caDirectory),
      m_certificate(options.certificate), m_privateKey(options.privateKey) {
  if (m_caFile.empty()) m_caFile = fromEnvironment("SSL_CERT_FILE");
  if (m_caFile.empty()) m_caFile = fromEnvironment("CURL_CA_BUNDLE");
}

void TlsSetup::checkFiles(Reporter& reporter) {
  if (m_checked) return;
  m_checked = true;
  if (m_caFile.empty() && m_caDirectory.empty() && m_certificate.empty()) return;
  const Context context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  if (!context) return;  // libcurl's own attempt reports what is wrong
  SSL_CTX_set_default_passwd_cb(context.get(), noPassphrase);
  if (!m_caFile.empty() && SSL_CTX_load_verify_locations(context.get(), m_caFile.c_str(), nullptr) != 1) {
    reporter.report(Kind::CaCertificatesFailed, m_caFile);
    reporter.report(Kind::TryingWithoutCaCertificates);
    m_caFile.clear();
  }
  std::error_code error;
  if (!m_caDirectory.empty() && !std::filesystem::is_directory(m_caDirectory, error)) {
    reporter.report(Kind::CaCertificatesFailed, m_caDirectory);
    reporter.report(Kind::TryingWithoutCaCertificates);
    m_caDirectory.clear();
  }
  if (m_certificate.empty()) return;
  // Without --private-key the key is in the certificate's file.
  const std::string keyFile = m_privateKey.empty() ? m_certificate : m_privateKey;
  const std::string keyType = m_privateKey.empty() ? m_options.certificateType : m_options.privateKeyType;
  std::string failedFile;
  std::string refusal;
  if (SSL_CTX_use_certificate_file(context.get(), m_certificate.c_str(), fileType(m_options.certificateType)) != 1)
    failedFile = m_certificate;
  else if (SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), fileType(keyType)) != 1 ||
           SSL_CTX_check_private_key(context.get()) != 1)
    failedFile = keyFile;
  else if (refusal = secretFileRefusal(keyFile); !refusal.empty())
    failedFile = keyFile;  // a key that others can read is no longer the user's secret alone
  if (failedFile.empty()) return;
  reporter.report(Kind::CertificateLoadFailed, failedFile);
  if (!refusal.empty()) reportNote(reporter, "Warning", refusal);
  reporter.report(Kind::TryingWithoutCertificate);
  m_certificate.clear();
  m_privateKey.clear();
}

void TlsSetup::apply(CURL* curl) const {
  if (!m_caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.c_str());
  if (!m_caDirectory.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, m_caDirectory.c_str());
  if (!m_certificate.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSLCERT, m_certificate.c_str());
    curl_easy_setopt(curl, CURLOPT_SSLCERTTYPE, m_options.certificateType.c_str());
    if (!m_privateKey.empty()) {
      curl_easy_setopt(curl, CURLOPT_SSLKEY, m_privateKey.c_str());
      curl_easy_setopt(curl, CURLOPT_SSLKEYTYPE, m_options.privateKeyType.c_str());
    }
  }
  if (!m_options.checkCertificate) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  const std::string& protocol = m_options.secureProtocol;
  if (protocol == "TLSv1_2" || protocol == "PFS")
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (protocol == "TLSv1_3") curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_3));
  // Forward secrecy: no key exchange by the server's RSA key (TLS 1.3 has none anyway).
  if (protocol == "PFS") curl_easy_setopt(curl, CURLOPT_SSL_CIPHER_LIST, "HIGH:!aNULL:!kRSA:!PSK:!SRP:!MD5:!RC4");
}

// libcurl loads no CA certificates while it checks none, so whether the check would
// have passed is not known: the warning is said for every host.
void TlsSetup::warnUnchecked(const std::string& host, Reporter& reporter) {
  if (m_options.checkCertificate || !m_warnedHosts.insert(host).second) return;
  reportNote(reporter, "Warning",
             "the certificate of " + host +
               " is not checked (--no-check-certificate): whoever is in between can read and change the transfer");
}

}  // namespace pullvex::worker
