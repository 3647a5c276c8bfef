// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/retry_policy.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace pullvex::worker {

Verdict verdictFor(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {Attempt::Fatal, ExitStatus::Network};
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_WEIRD_SERVER_REPLY:
      return {Attempt::Retry, ExitStatus::Network};
    // A handshake that fails (no protocol version in common, say) is a network failure,
    // as with wget; a certificate that fails its check is status 5.
    case CURLE_SSL_CONNECT_ERROR:
      return {Attempt::Fatal, ExitStatus::Network};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
      return {Attempt::Fatal, ExitStatus::Tls};
    case CURLE_LOGIN_DENIED:
      return {Attempt::Fatal, ExitStatus::Auth};
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_BAD_DOWNLOAD_RESUME:
    case CURLE_RANGE_ERROR:
      return {Attempt::Fatal, ExitStatus::ServerError};
    case CURLE_WRITE_ERROR:
      return {Attempt::Fatal, ExitStatus::FileIo};
    default:
      return {Attempt::Fatal, ExitStatus::Generic};
  }
}

bool triesLeft(const WorkerOptions& options, int attempt) { return options.tries == 0 || attempt < options.tries; }

std::chrono::milliseconds retryPause(const WorkerOptions& options, int attempt) {
  double seconds =
    options.waitRetrySeconds > 0 ? std::min<double>(attempt, options.waitRetrySeconds) : options.waitSeconds;
  // Retrying without end (-t 0, the empty profile's value) and without a pause would
  // hammer the server and flood Pullvex with "Retrying": back off up to ten seconds.
  if (options.tries == 0) seconds = std::max<double>(seconds, std::min(attempt, 10));
  if (options.randomWait && seconds > 0) {
    static std::mt19937 random(std::random_device{}());
    seconds *= std::uniform_real_distribution<double>(0.5, 1.5)(random);
  }
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

}  // namespace pullvex::worker
