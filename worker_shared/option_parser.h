// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's command line in GNU Wget 1.8.2 syntax: short options ("-t 5", "-t5",
// "-nc"), long options ("--limit-rate=20k", "--tries 5"), values already unquoted by
// the launcher's splitter, then the URLs. An unknown option or a bad value is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pullvex::worker {

struct WorkerOptions {
  // Input
  std::vector<std::string> urls;
  std::string inputFile;   // -i
  bool forceHtml = false;  // -F
  std::string baseUrl;     // -B

  // Download
  std::string bindAddress;        // --bind-address
  int tries = 20;                 // -t (0: without end)
  std::string outputDocument;     // -O
  bool noClobber = false;         // -nc
  bool continueDownload = false;  // -c
  bool timestamping = false;      // -N
  bool serverResponse = false;    // -S
  bool spider = false;            // --spider
  double timeoutSeconds = 900;    // -T (0: none)
  std::int64_t limitRate = 0;     // --limit-rate, bytes per second (0: none)
  double waitSeconds = 0;         // -w
  double waitRetrySeconds = 0;    // --waitretry
  bool randomWait = false;        // --random-wait
  bool useProxy = true;           // -Y on/off
  std::int64_t quota = 0;         // -Q, bytes (0: none)
  bool quiet = false;             // -q
  std::string progress;           // --progress
  bool robots = true;             // -e robots=off: a crawl does not read robots.txt
  int maxRedirect = 20;           // --max-redirect: redirections followed for one URL
  // For HTTP and FTP alike, where --http-user/--http-password or --ftp-user/
  // --ftp-password leave a half unsaid (already filled in those after parsing).
  std::string user;      // --user
  std::string password;  // --password

  // Directories
  bool noDirectories = false;      // -nd
  bool forceDirectories = false;   // -x
  bool noHostDirectories = false;  // -nH
  int cutDirs = 0;                 // --cut-dirs
  std::string directoryPrefix;     // -P

  // HTTP
  std::string httpUser;                  // --http-user
  std::string httpPassword;              // --http-pass / --http-passwd
  bool netrc = true;                     // --no-netrc: ~/.netrc is not read
  bool htmlExtension = false;            // -E
  bool allowCache = true;                // -C on/off
  bool cookies = true;                   // --cookies=on/off
  std::string loadCookies;               // --load-cookies
  std::string saveCookies;               // --save-cookies
  bool ignoreLength = false;             // --ignore-length
  bool contentDisposition = false;       // --content-disposition
  std::vector<std::string> headers;      // --header
  std::string proxyUser;                 // --proxy-user
  std::string proxyPassword;             // --proxy-passwd
  std::string referer;                   // --referer
  bool saveHeaders = false;              // -s
  std::optional<std::string> userAgent;  // -U
  // The request's method and body. --post-data and --post-file are folded into them
  // after parsing (method POST); a file's bytes are read by the worker when it starts.
  std::string method;                   // --method, in upper case; empty: GET
  std::optional<std::string> bodyData;  // --body-data, --post-data
  std::string bodyFile;                 // --body-file, --post-file
  std::optional<std::string> postData;  // --post-data as given
  std::string postFile;                 // --post-file as given
  // A segment's file as its probe found it: every range must come from that version.
  std::int64_t rangeTotal = -1;  // --range-total, the whole length (-1: unknown)
  std::string rangeValidator;    // --range-validator, its ETag, else Last-Modified

  // HTTPS
  std::string caCertificate;            // --ca-certificate (else SSL_CERT_FILE, CURL_CA_BUNDLE)
  std::string caDirectory;              // --ca-directory
  std::string certificate;              // --certificate, the client's
  std::string certificateType = "PEM";  // --certificate-type: PEM or DER
  std::string privateKey;               // --private-key (else the key in --certificate)
  std::string privateKeyType = "PEM";   // --private-key-type: PEM or DER
  bool checkCertificate = true;         // --no-check-certificate
  std::string secureProtocol = "auto";  // --secure-protocol: auto, TLSv1_2, TLSv1_3 or PFS
  bool httpsOnly = false;               // --https-only: a crawl follows only HTTPS links

  // FTP
  bool passiveFtp = false;       // --passive-ftp
  bool globbing = true;          // -g on/off
  bool noRemoveListing = false;  // -nr
  bool retrSymlinks = false;     // --retr-symlinks
  std::string ftpUser;           // --ftp-user (a user in the URL comes first)
  std::string ftpPassword;       // --ftp-password

  // Recursive retrieval: parsed and kept; the retrieval itself is its own piece of work.
  bool recursive = false;          // -r
  int level = 5;                   // -l (0: without end)
  bool deleteAfter = false;        // --delete-after
  bool convertLinks = false;       // -k
  bool backupConverted = false;    // -K
  bool mirror = false;             // -m
  bool pageRequisites = false;     // -p
  std::string accept;              // -A
  std::string reject;              // -R
  std::string domains;             // -D
  std::string excludeDomains;      // --exclude-domains
  bool followFtp = false;          // --follow-ftp
  std::string followTags;          // --follow-tags
  std::string ignoreTags;          // -G
  bool spanHosts = false;          // -H
  bool relativeOnly = false;       // -L
  std::string includeDirectories;  // -I
  std::string excludeDirectories;  // -X
  bool noParent = false;           // -np

  // Which options were on the command line at all (the update check has none).
  int optionCount = 0;
};

struct ParseResult {
  std::optional<WorkerOptions> options;
  std::string error;  // a clear line when options is empty
  // Options that each parse but do not go together (exit 1, as wget): not a bad option.
  bool conflict = false;
};

[[nodiscard]] ParseResult parseWorkerOptions(const std::vector<std::string>& args);

// The options as the parser knows them, in table order, for the help text and the
// manual page.
enum class OptionValue { none, value, onOff };
struct OptionSpelling {
  const char* shortName;  // without "-"; nullptr when there is none
  const char* longName;   // without "--"
  OptionValue value;
};
[[nodiscard]] std::vector<OptionSpelling> optionSpellings();

// "20k" → 20480, "1.5m" → 1572864, "100" → 100; empty on a bad value.
[[nodiscard]] std::optional<std::int64_t> parseByteAmount(const std::string& text);
// "30" → 30 s, "10m", "2h", "1d"; empty on a bad value.
[[nodiscard]] std::optional<double> parseDuration(const std::string& text);

}  // namespace pullvex::worker
