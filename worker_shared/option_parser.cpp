// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_shared/option_parser.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>

namespace pullvex::worker {

namespace {

// Turns the worker's argument list into a WorkerOptions, or into one error message. Each option is
// a row of optionTable(): its spellings, an Arg saying whether a value goes with it, and a setter
// that checks the text and stores it. Parser walks the arguments, finds the row and runs its
// setter; an -e command reaches the same rows through executeCommand. parseWorkerOptions then runs
// the steps that need the whole list read: line breaks first, then the shared login, then the
// request body. optionSpellings reads the same table, so a new row reaches all of these at once.
enum class Arg { None, Value, OnOff };

using Setter = std::function<std::optional<std::string>(WorkerOptions&, const std::string&)>;

// One row of the table. The names are plain C strings compared by content, without their dashes,
// because the parser strips those before it looks a name up.
struct OptionRule {
  const char* shortName;  // without "-": "t", "nc"; nullptr when there is none
  const char* longName;   // without "--"
  Arg arg;
  // Returns the error message, or nullopt once the value is stored. A switch gets an empty string
  // from the command line and may get "off" from executeCommand.
  Setter set;
};

// Cuts white space at both ends. For text that is all blanks the two indexes meet and the result
// is empty, which the number parsers below refuse.
std::string trimmed(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// Parses a finite number that is zero or more, independent of the locale. Fractions and exponents
// pass, so "1.5" and "1e3" are fine; a leading plus sign is not.
std::optional<double> parseNumber(const std::string& raw) {
  const std::string text = trimmed(raw);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "5x". from_chars itself reads "inf" and "nan" as
  // numbers, so isfinite has to turn them away.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
    return std::nullopt;
  return value;
}

// Counts such as -t and -l: digits, or "inf" for without end (stored as 0).
std::optional<int> parseCount(const std::string& raw) {
  const std::string text = trimmed(raw);
  if (text == "inf") return 0;
  // Nine digits at most keeps the stoi below from overflowing: 999999999 still fits a 32-bit int.
  // Longer input is refused even when the extra digits are leading zeros.
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return std::stoi(text);
}

// Compares case exactly, so "ON" given straight to -Y is refused; executeCommand folds its value
// to lower case before it gets here.
std::optional<bool> parseOnOff(const std::string& raw) {
  const std::string text = trimmed(raw);
  if (text == "on" || text == "1" || text == "yes") return true;
  if (text == "off" || text == "0" || text == "no") return false;
  return std::nullopt;
}

std::string badValue(const std::string& option, const std::string& value) {
  return "bad value \"" + value + "\" for option " + option;
}

// A flag is given with no value; "off" comes only from a .wgetrc command (-e).
Setter flag(bool WorkerOptions::*member) {
  return [member](WorkerOptions& o, const std::string& v) -> std::optional<std::string> {
    // Anything but the exact text "off" switches the flag on, the empty string of a plain
    // command-line switch included.
    o.*member = v != "off";
    return std::nullopt;
  };
}

// Stores the text as given, untrimmed and unchecked. Values that must not hold a line break are
// looked at later, in lineBreakIn. When an option is repeated, the last one stands.
Setter text(std::string WorkerOptions::*member) {
  return [member](WorkerOptions& o, const std::string& v) -> std::optional<std::string> {
    o.*member = v;
    return std::nullopt;
  };
}

Setter onOff(bool WorkerOptions::*member, const char* name) {
  // The name is captured as a bare pointer, so it must outlive the table; the string literals
  // passed in do. It serves only to name the option in the error.
  return [member, name](WorkerOptions& o, const std::string& v) -> std::optional<std::string> {
    const auto value = parseOnOff(v);
    if (!value) return badValue(name, v);
    o.*member = *value;
    return std::nullopt;
  };
}

Setter count(int WorkerOptions::*member, const char* name) {
  return [member, name](WorkerOptions& o, const std::string& v) -> std::optional<std::string> {
    // "inf" arrives here as 0, so a field filled this way cannot tell "inf" from a plain 0. An
    // option where the two must differ needs a check of its own, as --max-redirect has.
    const auto value = parseCount(v);
    if (!value) return badValue(name, v);
    o.*member = *value;
    return std::nullopt;
  };
}

Setter bytes(std::int64_t WorkerOptions::*member, const char* name) {
  return [member, name](WorkerOptions& o, const std::string& v) -> std::optional<std::string> {
    const auto value = parseByteAmount(v);
    if (!value) return badValue(name, v);
    // Assigned only after the parse succeeded, so a refused value leaves the field as it was.
    o.*member = *value;
    return std::nullopt;
  };
}

Setter duration(double WorkerOptions::*member, const char* name) {
  return [member, name](WorkerOptions& o, const std::string& v) -> std::optional<std::string> {
    const auto value = parseDuration(v);
    if (!value) return badValue(name, v);
    o.*member = *value;
    return std::nullopt;
  };
}

// One of `values`, in any case; stored as the list spells it.
Setter oneOf(std::string WorkerOptions::*member, const char* name, std::vector<std::string> values) {
  // The list is captured by copy because the setter lives on in the table long after this call has
  // returned.
  return [member, name, values](WorkerOptions& o, const std::string& v) -> std::optional<std::string> {
    for (const std::string& value : values) {
      // Equal length is needed before the loop below, which uses one index for both strings.
      if (value.size() != v.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < v.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(v[i])) == std::tolower(static_cast<unsigned char>(value[i]));
      if (!same) continue;
      // Keeps the list's spelling, so "pem" is stored as "PEM" and "tlsv1_2" as "TLSv1_2", and
      // later code can compare exactly.
      o.*member = value;
      return std::nullopt;
    }
    return badValue(name, v);
  };
}

// The mirror image of flag(), for --no-... switches over a field that says the positive: a plain
// --no-netrc passes an empty string and makes netrc false, while "off" makes it true again.
Setter cleared(bool WorkerOptions::*member) {
  return [member](WorkerOptions& o, const std::string& v) -> std::optional<std::string> {
    o.*member = v == "off";
    return std::nullopt;
  };
}

// Declared ahead because the table stores this function while the function itself searches the
// table.
std::optional<std::string> executeCommand(WorkerOptions& o, const std::string& command);

// An HTTP method is a token: letters, digits and a few marks, kept in upper case.
Setter requestMethod() {
  return [](WorkerOptions& o, const std::string& v) -> std::optional<std::string> {
    if (v.empty() ||
        v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&'*+-.^_`|~") !=
          std::string::npos)
      return badValue("--method", v);
    // Cleared first because the loop appends; without this a second --method would be joined to
    // the first. "patch" ends up as "PATCH".
    o.method.clear();
    for (const char c : v) o.method += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::nullopt;
  };
}

// For options that are accepted and counted but change no setting.
Setter ignored() {
  return [](WorkerOptions&, const std::string&) -> std::optional<std::string> { return std::nullopt; };
}

const std::vector<OptionRule>& optionTable() {
  using O = WorkerOptions;
  // Built on the first call and unchanged afterwards, so the row pointers handed out by findShort
  // and findLong stay valid. No setter may run while it is being built, since executeCommand calls
  // optionTable() again. Long names must be unique: the lookups take the first match,
  // executeCommand the last.
  static const std::vector<OptionRule> table = {
    // Start-up and logging
    {"q", "quiet", Arg::None, flag(&O::quiet)},
    {"v", "verbose", Arg::None, ignored()},
    {"nv", "non-verbose", Arg::None, ignored()},
    {nullptr, "progress", Arg::Value,
     [](O& o, const std::string& v) -> std::optional<std::string> {
       // rfind with position 0 is a prefix test, so anything after "bar" or "dot" passes and is
       // stored with it.
       if (v.rfind("bar", 0) != 0 && v.rfind("dot", 0) != 0) return badValue("--progress", v);
       o.progress = v;
       return std::nullopt;
     }},
    {"e", "execute", Arg::Value, executeCommand},
    // Input
    {"i", "input-file", Arg::Value, text(&O::inputFile)},
    {"F", "force-html", Arg::None, flag(&O::forceHtml)},
    {"B", "base", Arg::Value, text(&O::baseUrl)},
    // Download
    {nullptr, "bind-address", Arg::Value, text(&O::bindAddress)},
    {"t", "tries", Arg::Value, count(&O::tries, "-t")},
    {"O", "output-document", Arg::Value, text(&O::outputDocument)},
    {"nc", "no-clobber", Arg::None, flag(&O::noClobber)},
    {"c", "continue", Arg::None, flag(&O::continueDownload)},
    {"N", "timestamping", Arg::None, flag(&O::timestamping)},
    {"S", "server-response", Arg::None, flag(&O::serverResponse)},
    {nullptr, "spider", Arg::None, flag(&O::spider)},
    {"T", "timeout", Arg::Value, duration(&O::timeoutSeconds, "-T")},
    {nullptr, "limit-rate", Arg::Value, bytes(&O::limitRate, "--limit-rate")},
    {"w", "wait", Arg::Value, duration(&O::waitSeconds, "-w")},
    {nullptr, "waitretry", Arg::Value, duration(&O::waitRetrySeconds, "--waitretry")},
    {nullptr, "random-wait", Arg::None, flag(&O::randomWait)},
    {"Y", "proxy", Arg::OnOff, onOff(&O::useProxy, "-Y")},
    {"Q", "quota", Arg::Value, bytes(&O::quota, "-Q")},
    {nullptr, "max-redirect", Arg::Value,
     [](O& o, const std::string& v) -> std::optional<std::string> {
       const auto value = parseCount(v);
       // parseCount turns "inf" into 0, which would be stored just like a literal 0, so the word
       // is refused here by its text.
       if (!value || trimmed(v) == "inf") return badValue("--max-redirect", v);
       o.maxRedirect = *value;
       return std::nullopt;
     }},
    {nullptr, "user", Arg::Value, text(&O::user)},
    {nullptr, "password", Arg::Value, text(&O::password)},
    // Directories
    {"nd", "no-directories", Arg::None, flag(&O::noDirectories)},
    {"x", "force-directories", Arg::None, flag(&O::forceDirectories)},
    {"nH", "no-host-directories", Arg::None, flag(&O::noHostDirectories)},
    {nullptr, "cut-dirs", Arg::Value, count(&O::cutDirs, "--cut-dirs")},
    {"P", "directory-prefix", Arg::Value, text(&O::directoryPrefix)},
    // HTTP
    {nullptr, "http-user", Arg::Value, text(&O::httpUser)},
    {nullptr, "http-pass", Arg::Value, text(&O::httpPassword)},
    {nullptr, "http-passwd", Arg::Value, text(&O::httpPassword)},
    {nullptr, "http-password", Arg::Value, text(&O::httpPassword)},
    {nullptr, "no-netrc", Arg::None, cleared(&O::netrc)},
    {"E", "html-extension", Arg::None, flag(&O::htmlExtension)},
    {"C", "cache", Arg::OnOff, onOff(&O::allowCache, "-C")},
    {nullptr, "cookies", Arg::OnOff, onOff(&O::cookies, "--cookies")},
    {nullptr, "load-cookies", Arg::Value, text(&O::loadCookies)},
    {nullptr, "save-cookies", Arg::Value, text(&O::saveCookies)},
    {nullptr, "ignore-length", Arg::None, flag(&O::ignoreLength)},
    {nullptr, "content-disposition", Arg::None, flag(&O::contentDisposition)},
    {nullptr, "header", Arg::Value,
     [](O& o, const std::string& v) -> std::optional<std::string> {
       if (v.find_first_of("\r\n") != std::string::npos) return "refusing a header with a line break: --header";
       // An empty value is let through, since further down it clears the list. Any other value
       // needs a colon to part the name from the content.
       if (!v.empty() && v.find(':') == std::string::npos) return badValue("--header", v);
       // " Authorization: x" or "Authorization\t: x" is no header name a server or a
       // filter reads as the one it says: refused, not passed on.
       if (v.substr(0, v.find(':')).find_first_of(" \t") != std::string::npos)
         return "refusing a header whose name holds a blank or tab: --header";
       // Unlike the other text options, repeated headers add up, in the order given.
       if (v.empty())
         o.headers.clear();  // an empty --header clears the list, as with wget
       else
         o.headers.push_back(v);
       return std::nullopt;
     }},
    {nullptr, "proxy-user", Arg::Value, text(&O::proxyUser)},
    {nullptr, "proxy-passwd", Arg::Value, text(&O::proxyPassword)},
    {nullptr, "referer", Arg::Value, text(&O::referer)},
    {nullptr, "range-total", Arg::Value, bytes(&O::rangeTotal, "--range-total")},
    {nullptr, "range-validator", Arg::Value, text(&O::rangeValidator)},
    {"s", "save-headers", Arg::None, flag(&O::saveHeaders)},
    {"U", "user-agent", Arg::Value,
     [](O& o, const std::string& v) -> std::optional<std::string> {
       // The field is an optional, so text() does not fit it. An empty -U "" is thereby kept apart
       // from no -U at all.
       o.userAgent = v;
       return std::nullopt;
     }},
    {nullptr, "post-data", Arg::Value,
     [](O& o, const std::string& v) -> std::optional<std::string> {
       // Also an optional: --post-data= with nothing after it still counts as given when
       // requestBodyConflict looks at it.
       o.postData = v;
       return std::nullopt;
     }},
    {nullptr, "post-file", Arg::Value, text(&O::postFile)},
    {nullptr, "method", Arg::Value, requestMethod()},
    {nullptr, "body-data", Arg::Value,
     [](O& o, const std::string& v) -> std::
                                      optional<std::string> {
                                        o.bodyData = v;
                                        return std::nullopt;
                                      }},
    {nullptr, "body-file", Arg::Value, text(&O::bodyFile)},
    // HTTPS
    {nullptr, "ca-certificate", Arg::Value, text(&O::caCertificate)},
    {nullptr, "ca-directory", Arg::Value, text(&O::caDirectory)},
    {nullptr, "certificate", Arg::Value, text(&O::certificate)},
    {nullptr, "certificate-type", Arg::Value, oneOf(&O::certificateType, "--certificate-type", {"PEM", "DER"})},
    {nullptr, "private-key", Arg::Value, text(&O::privateKey)},
    {nullptr, "private-key-type", Arg::Value, oneOf(&O::privateKeyType, "--private-key-type", {"PEM", "DER"})},
    {nullptr, "no-check-certificate", Arg::None, cleared(&O::checkCertificate)},
    {nullptr, "secure-protocol", Arg::Value,
     oneOf(&O::secureProtocol, "--secure-protocol", {"auto", "TLSv1_2", "TLSv1_3", "PFS"})},
    {nullptr, "https-only", Arg::None, flag(&O::httpsOnly)},
    // FTP
    {nullptr, "passive-ftp", Arg::None, flag(&O::passiveFtp)},
    {"g", "glob", Arg::OnOff, onOff(&O::globbing, "-g")},
    {"nr", "dont-remove-listing", Arg::None, flag(&O::noRemoveListing)},
    {nullptr, "retr-symlinks", Arg::None, flag(&O::retrSymlinks)},
    {nullptr, "ftp-user", Arg::Value, text(&O::ftpUser)},
    {nullptr, "ftp-password", Arg::Value, text(&O::ftpPassword)},
    // Recursive retrieval
    {"r", "recursive", Arg::None, flag(&O::recursive)},
    {"l", "level", Arg::Value, count(&O::level, "-l")},
    {nullptr, "delete-after", Arg::None, flag(&O::deleteAfter)},
    {"k", "convert-links", Arg::None, flag(&O::convertLinks)},
    {"K", "backup-converted", Arg::None, flag(&O::backupConverted)},
    {"m", "mirror", Arg::None, flag(&O::mirror)},
    {"p", "page-requisites", Arg::None, flag(&O::pageRequisites)},
    {"A", "accept", Arg::Value, text(&O::accept)},
    {"R", "reject", Arg::Value, text(&O::reject)},
    {"D", "domains", Arg::Value, text(&O::domains)},
    {nullptr, "exclude-domains", Arg::Value, text(&O::excludeDomains)},
    {nullptr, "follow-ftp", Arg::None, flag(&O::followFtp)},
    {nullptr, "follow-tags", Arg::Value, text(&O::followTags)},
    {"G", "ignore-tags", Arg::Value, text(&O::ignoreTags)},
    {"H", "span-hosts", Arg::None, flag(&O::spanHosts)},
    {"L", "relative", Arg::None, flag(&O::relativeOnly)},
    {"I", "include-directories", Arg::Value, text(&O::includeDirectories)},
    {"X", "exclude-directories", Arg::Value, text(&O::excludeDirectories)},
    {"np", "no-parent", Arg::None, flag(&O::noParent)},
  };
  return table;
}

// The match is exact and case counts: "p" and "P" are different options. Rows without a short name
// are skipped before the comparison, which must not see a null pointer.
const OptionRule* findShort(std::string_view name) {
  for (const auto& rule : optionTable())
    if (rule.shortName && name == rule.shortName) return &rule;
  return nullptr;
}

// Takes the full name only; a shortened long option is not recognised.
const OptionRule* findLong(std::string_view name) {
  for (const auto& rule : optionTable())
    if (name == rule.longName) return &rule;
  return nullptr;
}

// A .wgetrc command's name: case and the dashes and underscores in it do not count.
std::string commandKey(std::string_view name) {
  // For example "No_Parent" and "no-parent" both become "noparent".
  std::string key;
  for (char c : name)
    if (c != '-' && c != '_') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// .wgetrc names of the options here whose long name says it otherwise; `inverted`: the
// command's "on" is the option's "off" ("add_hostdir = off" is -nH).
struct CommandAlias {
  // Must be written as commandKey returns it, in lower case without dashes or underscores, or it
  // will not match.
  const char* command;
  // Must be spelled exactly as in the option table, dashes included; otherwise the command ends as
  // invalid.
  const char* longName;
  // Looked at only for options that take no value.
  bool inverted;
};
// Consulted before the table's own names, so an entry here wins over a long name with the same
// key.
constexpr CommandAlias kCommandAliases[] = {
  {"reclevel", "level", false},
  {"dirprefix", "directory-prefix", false},
  {"input", "input-file", false},
  {"useproxy", "proxy", false},
  {"httppassword", "http-passwd", false},
  {"proxypassword", "proxy-passwd", false},
  {"adjustextension", "html-extension", false},
  {"relativeonly", "relative", false},
  {"dirstruct", "force-directories", false},
  {"addhostdir", "no-host-directories", true},
  {"removelisting", "dont-remove-listing", true},
  {"netrc", "no-netrc", true},
  {"checkcertificate", "no-check-certificate", true},
};

// -e "name = value": the option that name stands for, with that value; and robots, which
// only a .wgetrc sets.
std::optional<std::string> executeCommand(WorkerOptions& o, const std::string& command) {
  // Splits at the first equals sign, so the value may hold more of them: "header = X-A: b=c"
  // passes "X-A: b=c" on to --header.
  const auto equals = command.find('=');
  if (equals == std::string::npos) return "invalid --execute command \"" + command + "\"";
  const std::string key = commandKey(trimmed(command.substr(0, equals)));
  const std::string value = trimmed(command.substr(equals + 1));
  // The lower-case copy is used for on/off words only. Other values, such as file names and
  // passwords, go to the setter with their case intact.
  std::string folded = value;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Handled before the lookup because no row of the table stands for it.
  if (key == "robots") {
    const auto on = parseOnOff(folded);
    if (!on) return badValue("robots", value);
    o.robots = *on;
    return std::nullopt;
  }
  bool inverted = false;
  std::string longName;
  for (const CommandAlias& alias : kCommandAliases)
    if (key == alias.command) {
      longName = alias.longName;
      inverted = alias.inverted;
    }
  // With an alias the long name is compared exactly; without one, the row's long name is folded
  // like the command's, so "limit_rate = 20k" finds limit-rate.
  const OptionRule* rule = nullptr;
  for (const auto& candidate : optionTable())
    if (longName.empty() ? commandKey(candidate.longName) == key : longName == candidate.longName) rule = &candidate;
  // "execute" is a row of the table too, so it is refused by name; otherwise a command could carry
  // another command inside it.
  if (!rule || key == "execute") return "invalid --execute command \"" + command + "\"";
  if (rule->arg == Arg::OnOff) return rule->set(o, folded);
  if (rule->arg != Arg::None) return rule->set(o, value);
  // On the command line a switch has no value, but here it must have one, so "quiet =" with
  // nothing after it is an error.
  const auto on = parseOnOff(folded);
  if (!on) return badValue(rule->longName, value);
  // The setter wants an empty string for "switch given" and "off" for the opposite. For
  // "add_hostdir = off", on is false and inverted is true; they differ, so the empty string goes
  // out and noHostDirectories becomes true. For "netrc = on" both are true, so "off" goes to
  // cleared(), which sets netrc to true.
  return rule->set(o, *on != inverted ? std::string() : std::string("off"));
}

// Holds the state of one pass over the arguments. It keeps a reference to the list, which must
// outlive it, and run() moves the options out, so a Parser serves for one run.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : m_args(args) {}

  ParseResult run() {
    bool optionsEnded = false;
    while (m_at < m_args.size()) {
      const std::string& arg = m_args[m_at++];
      std::optional<std::string> error;
      // A lone "-" is too short to be an option and counts as a URL, as does everything after
      // "--". Empty arguments are dropped without an error.
      if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
        if (!arg.empty()) m_options.urls.push_back(arg);
      } else if (arg == "--") {
        optionsEnded = true;
      } else if (arg[1] == '-') {
        error = longOption(arg.substr(2));
      } else {
        error = shortOptions(arg.substr(1));
      }
      // The first error ends the run, and the options read so far are not returned.
      if (error) return {std::nullopt, *error};
    }
    return {std::move(m_options), {}};
  }

 private:
  std::optional<std::string> apply(const OptionRule& rule, const std::string& value) {
    // Counts options as they are given on the command line, each repeat included. A command inside
    // -e calls its setter directly, so it adds nothing beyond the -e itself.
    ++m_options.optionCount;
    return rule.set(m_options, value);
  }

  // Takes the next argument whatever it looks like, even one that starts with a dash. That lets
  // "-O -" work, but it also means "-O -nc" names a file "-nc". Moving m_at on keeps run() from
  // reading the value again as an option or URL.
  std::optional<std::string> takeNext(const std::string& option, std::string& value) {
    if (m_at >= m_args.size()) return "option " + option + " needs a value";
    value = m_args[m_at++];
    return std::nullopt;
  }

  std::optional<std::string> longOption(const std::string& body) {
    // Without an equals sign this is npos, and the substr below then takes the whole body as the
    // name.
    const auto equals = body.find('=');
    const std::string name = body.substr(0, equals);
    const OptionRule* rule = findLong(name);
    if (!rule) return "unknown option --" + name;
    if (rule->arg == Arg::None) {
      if (equals != std::string::npos) return "option --" + name + " takes no value";
      return apply(*rule, {});
    }
    std::string value;
    // "--header=" supplies an empty value and leaves the next argument alone, while "--header"
    // without the sign consumes it.
    if (equals != std::string::npos)
      value = body.substr(equals + 1);
    else if (auto error = takeNext("--" + name, value))
      return error;
    return apply(*rule, value);
  }

  std::optional<std::string> shortOptions(const std::string& body) {
    // The two-letter forms (-nc, -nd, -nH, -nr, -np, -nv) stand whole.
    if (body.size() == 2 && body[0] == 'n') {
      // Passes an empty value without looking at rule.arg, which holds as long as every two-letter
      // option is a switch. One that takes a value would need handling here.
      if (const OptionRule* rule = findShort(body)) return apply(*rule, {});
      return "unknown option -" + body;
    }
    // Switches may be bundled, and the first option that wants a value takes the rest: "-qt5" sets
    // quiet and then tries to 5. The two-letter forms cannot join a bundle, so "-qnc" fails at
    // "n".
    for (std::size_t i = 0; i < body.size(); ++i) {
      const std::string name(1, body[i]);
      const OptionRule* rule = findShort(name);
      if (!rule) return "unknown option -" + name;
      if (rule->arg == Arg::None) {
        if (auto error = apply(*rule, {})) return error;
        continue;
      }
      // The value may be attached, as in "-Yoff", or be the next argument, as in "-Y off".
      std::string value = body.substr(i + 1);
      if (value.empty())
        if (auto error = takeNext("-" + name, value)) return error;
      return apply(*rule, value);
    }
    return std::nullopt;
  }

  const std::vector<std::string>& m_args;
  std::size_t m_at = 0;
  WorkerOptions m_options;
};

}  // namespace

namespace {
// Values that end up in a request line or header: a line break would start a header of
// its own, so it is refused rather than passed on.
std::optional<std::string> lineBreakIn(const WorkerOptions& o) {
  // A null pointer stands for a user agent that was not given and is skipped below. --header is
  // absent because its setter makes the same check itself.
  const std::pair<const char*, const std::string*> checked[] = {{"-U", o.userAgent ? &*o.userAgent : nullptr},
                                                                {"--referer", &o.referer},
                                                                {"--http-user", &o.httpUser},
                                                                {"--http-pass", &o.httpPassword},
                                                                {"--user", &o.user},
                                                                {"--password", &o.password},
                                                                {"--ftp-user", &o.ftpUser},
                                                                {"--ftp-password", &o.ftpPassword},
                                                                {"--proxy-user", &o.proxyUser},
                                                                {"--proxy-passwd", &o.proxyPassword},
                                                                {"--bind-address", &o.bindAddress}};
  for (const auto& [name, value] : checked)
    if (value && value->find_first_of("\r\n") != std::string::npos)
      return std::string("refusing a value with a line break: ") + name;
  return std::nullopt;
}
}  // namespace

// Lists the rows in table order. shortName is null where an option has no short form, so callers
// must test it before use.
std::vector<OptionSpelling> optionSpellings() {
  std::vector<OptionSpelling> spellings;
  for (const auto& rule : optionTable()) {
    const OptionValue value = rule.arg == Arg::None    ? OptionValue::none
                              : rule.arg == Arg::OnOff ? OptionValue::onOff
                                                       : OptionValue::value;
    spellings.push_back({rule.shortName, rule.longName, value});
  }
  return spellings;
}

namespace {
// --user and --password stand for each half that the protocol's own option leaves unsaid.
void fillInCommonLogin(WorkerOptions& o) {
  // Each half is filled on its own: with --user=a, --http-user=b and --password=p, HTTP logs in as
  // b with p and FTP as a with p. Empty means unsaid, so an explicit --http-user= also gets the
  // common name.
  for (std::string* user : {&o.httpUser, &o.ftpUser})
    if (user->empty()) *user = o.user;
  for (std::string* password : {&o.httpPassword, &o.ftpPassword})
    if (password->empty()) *password = o.password;
}

// --post-data and --post-file are a POST with that body; --body-data and --body-file go
// with the --method given. Empty when they go together.
std::optional<std::string> requestBodyConflict(WorkerOptions& o) {
  // The data counts as given even when it is empty text, because it is an optional; a file counts
  // only when its name is not empty.
  const bool post = o.postData || !o.postFile.empty();
  const bool body = o.bodyData || !o.bodyFile.empty();
  if (o.postData && !o.postFile.empty()) return "--post-data and --post-file cannot be given together";
  if (o.bodyData && !o.bodyFile.empty()) return "--body-data and --body-file cannot be given together";
  // Any --method clashes with the post options, even --method=POST.
  if (post && (body || !o.method.empty()))
    return "--post-data and --post-file make a POST: with --method, give the body with --body-data or --body-file";
  if (body && o.method.empty()) return "--body-data and --body-file need a --method to send the body with";
  if (post) {
    // From here on method, bodyData and bodyFile describe the request whichever pair was used.
    // Since the method is now set, a second call on the same options would report a conflict, so
    // this must run just once.
    o.method = "POST";
    o.bodyData = o.postData;
    o.bodyFile = o.postFile;
  }
  return std::nullopt;
}
}  // namespace

// The later steps run after the whole list is read, so the order of the options does not matter to
// them. lineBreakIn comes before fillInCommonLogin so that a bad --user is reported under its own
// name and not as --http-user.
ParseResult parseWorkerOptions(const std::vector<std::string>& args) {
  ParseResult result = Parser(args).run();
  if (result.options) {
    if (auto error = lineBreakIn(*result.options)) return {std::nullopt, *error};
    fillInCommonLogin(*result.options);
    if (auto error = requestBodyConflict(*result.options)) return {std::nullopt, *error, true};
  }
  return result;
}

// Reads a number with an optional k, m or g in either case, in steps of 1024: "20k" gives 20480
// and "1.5K" gives 1536. A unit without a number, such as "k", is refused.
std::optional<std::int64_t> parseByteAmount(const std::string& raw) {
  std::string text = trimmed(raw);
  double factor = 1;
  if (!text.empty()) {
    const char unit = static_cast<char>(std::tolower(static_cast<unsigned char>(text.back())));
    if (unit == 'k') factor = 1024.0;
    if (unit == 'm') factor = 1024.0 * 1024.0;
    if (unit == 'g') factor = 1024.0 * 1024.0 * 1024.0;
    if (factor != 1) text.pop_back();
  }
  const auto number = parseNumber(text);
  // The limit lies just under the largest int64 value, about 9.22e18, so the cast below stays in
  // range.
  if (!number || *number * factor > 9.0e18) return std::nullopt;
  // The cast drops any fraction of a byte, so "0.5" becomes 0.
  return static_cast<std::int64_t>(*number * factor);
}

// Gives seconds from a number with an optional s, m, h or d: "90" is 90, "2m" is 120 and "1.5h" is
// 5400. Here "m" means minutes, and units must be in lower case.
std::optional<double> parseDuration(const std::string& raw) {
  std::string text = trimmed(raw);
  double factor = 1;
  if (!text.empty()) {
    const char unit = text.back();
    if (unit == 's') factor = 1;
    if (unit == 'm') factor = 60;
    if (unit == 'h') factor = 3600;
    if (unit == 'd') factor = 86400;
    // Tests for a letter rather than for a changed factor, because "s" leaves the factor at 1 and
    // still has to be cut off before the number is parsed.
    if (std::isalpha(static_cast<unsigned char>(unit))) {
      if (unit != 's' && unit != 'm' && unit != 'h' && unit != 'd') return std::nullopt;
      text.pop_back();
    }
  }
  const auto number = parseNumber(text);
  if (!number) return std::nullopt;
  return *number * factor;
}

}  // namespace pullvex::worker
