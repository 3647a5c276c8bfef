// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTPS settings of a run (--ca-certificate, --ca-directory, --certificate,
// --private-key, --no-check-certificate, --secure-protocol). Before the first secure
// request the files are tried with the TLS library as libcurl will load them: one that
// fails is reported and left out, and the run goes on without it, so a broken client
// certificate costs only the sites that insist on one.
#pragma once

#include <set>
#include <string>

#include <curl/curl.h>

#include "worker_shared/option_parser.h"
#include "worker/reporter.h"

namespace pullvex::worker {

class TlsSetup {
 public:
  // The CA file is the option's, else SSL_CERT_FILE's, else CURL_CA_BUNDLE's.
  explicit TlsSetup(const WorkerOptions& options);

  // Once per run, at the first HTTPS request: kinds 49/50 for the client certificate or
  // its key, 51/52 for the CA file or directory.
  void checkFiles(Reporter& reporter);
  void apply(CURL* curl) const;
  // With --no-check-certificate, once per host: the warning that its certificate goes
  // unchecked. Called once the connection is up, before the request.
  void warnUnchecked(const std::string& host, Reporter& reporter);

 private:
  const WorkerOptions& m_options;
  std::string m_caFile;
  std::string m_caDirectory;
  std::string m_certificate;
  std::string m_privateKey;
  bool m_checked = false;
  std::set<std::string> m_warnedHosts;
};

}  // namespace pullvex::worker
