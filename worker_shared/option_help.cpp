// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_shared/option_help.h"

#include <array>

#include "pullvex_config.h"
#include "worker_shared/option_parser.h"

namespace pullvex::worker {

namespace {

// Builds the worker's --help text and its manual page from two sources joined by long name: this
// table holds the wording, and optionSpellings() says which options exist, how they are spelled
// and in what order they are printed. Both texts walk optionSpellings() and look up each row with
// optionHelp, so the order of rows here doesn't show. A row holds the long name, the value's name
// or nullptr, the text, and a heading or nullptr. A heading is printed just before the option that
// carries it, so that option has to come first of its section in optionSpellings().
constexpr std::array kHelp = {
  OptionHelp{"quiet", nullptr, "print nothing", "Start-up and logging"},
  OptionHelp{"verbose", nullptr, "accepted for compatibility", nullptr},
  OptionHelp{"non-verbose", nullptr, "accepted for compatibility", nullptr},
  OptionHelp{"progress", "TYPE", "progress meter: bar or dot (bar:force keeps the bar without a terminal)", nullptr},
  OptionHelp{"execute", "COMMAND",
             "take COMMAND as a line of .wgetrc: NAME=VALUE for an option here (its long name, dashes left out or as "
             "underscores) or robots=off",
             nullptr},
  OptionHelp{"input-file", "FILE", "download the URLs listed in FILE", "Input"},
  OptionHelp{"force-html", nullptr, "read the input file as HTML", nullptr},
  OptionHelp{"base", "URL", "resolve relative links of the input file against URL", nullptr},
  OptionHelp{"bind-address", "ADDRESS", "connect from ADDRESS of this machine", "Download"},
  OptionHelp{"tries", "NUMBER", "try each URL NUMBER times (0 or inf: without end)", nullptr},
  OptionHelp{"output-document", "FILE", "write everything into FILE", nullptr},
  OptionHelp{"no-clobber", nullptr, "keep files that exist; never write name.1", nullptr},
  OptionHelp{"continue", nullptr, "go on with a partly downloaded file", nullptr},
  OptionHelp{"timestamping", nullptr,
             "download only files newer than the local copy (HTTP asks with If-Modified-Since)", nullptr},
  OptionHelp{"server-response", nullptr, "print the server's response headers", nullptr},
  OptionHelp{"spider", nullptr, "check that the files are there; download nothing", nullptr},
  OptionHelp{"timeout", "SECONDS", "give up on a silent connection after SECONDS (0: never)", nullptr},
  OptionHelp{"limit-rate", "RATE", "download at most RATE bytes a second (k and m suffixes)", nullptr},
  OptionHelp{"wait", "SECONDS", "wait SECONDS between retrievals", nullptr},
  OptionHelp{"waitretry", "SECONDS", "wait up to SECONDS between the tries of one URL", nullptr},
  OptionHelp{"random-wait", nullptr, "vary the wait between retrievals", nullptr},
  OptionHelp{"proxy", "on/off", "use the proxy of the environment, or not", nullptr},
  OptionHelp{"quota", "AMOUNT", "stop after AMOUNT bytes in all (k and m suffixes)", nullptr},
  OptionHelp{"max-redirect", "NUMBER", "follow at most NUMBER redirections for one URL (20 unless set)", nullptr},
  OptionHelp{"user", "USER", "user name for HTTP and FTP (--http-user and --ftp-user come first)", nullptr},
  OptionHelp{"password", "PASSWORD", "password for HTTP and FTP (--http-password and --ftp-password come first)",
             nullptr},
  OptionHelp{"no-directories", nullptr, "make no directories", "Directories"},
  OptionHelp{"force-directories", nullptr, "always make the URL's directories", nullptr},
  OptionHelp{"no-host-directories", nullptr, "make no directory named for the host", nullptr},
  OptionHelp{"cut-dirs", "NUMBER", "leave out the first NUMBER directories of the URL", nullptr},
  OptionHelp{"directory-prefix", "DIRECTORY", "save files under DIRECTORY", nullptr},
  OptionHelp{"http-user", "USER", "HTTP user name", "HTTP"},
  OptionHelp{"http-pass", "PASSWORD", "HTTP password", nullptr},
  OptionHelp{"http-passwd", "PASSWORD", "the same as --http-pass", nullptr},
  OptionHelp{"http-password", "PASSWORD", "the same as --http-pass", nullptr},
  OptionHelp{"no-netrc", nullptr, "read no credentials from ~/.netrc", nullptr},
  OptionHelp{"html-extension", nullptr, "give HTML documents the extension .html", nullptr},
  OptionHelp{"cache", "on/off", "allow data cached by a proxy, or not", nullptr},
  OptionHelp{"cookies", "on/off", "use cookies, or not", nullptr},
  OptionHelp{"load-cookies", "FILE", "read cookies from FILE first", nullptr},
  OptionHelp{"save-cookies", "FILE", "write the cookies into FILE at the end", nullptr},
  OptionHelp{"ignore-length", nullptr, "ignore the Content-Length header", nullptr},
  OptionHelp{"content-disposition", nullptr,
             "name the file as the server's Content-Disposition header says (a plain name in the save directory)",
             nullptr},
  OptionHelp{"header", "TEXT", "send TEXT as one more header (an empty TEXT clears the list)", nullptr},
  OptionHelp{"proxy-user", "USER", "proxy user name", nullptr},
  OptionHelp{"proxy-passwd", "PASSWORD", "proxy password", nullptr},
  OptionHelp{"referer", "URL", "send URL as the referring page", nullptr},
  OptionHelp{"range-total", "BYTES", "a segment: the whole file's length as its probe found it", nullptr},
  OptionHelp{"range-validator", "TEXT", "a segment: the file's ETag or Last-Modified as its probe found it", nullptr},
  OptionHelp{"save-headers", nullptr, "write the response headers into the file", nullptr},
  OptionHelp{"user-agent", "AGENT", "identify as AGENT instead of Pullvex-worker/VERSION", nullptr},
  OptionHelp{"post-data", "TEXT", "send TEXT with the POST method (form data, as it is to go out)", nullptr},
  OptionHelp{"post-file", "FILE", "send the bytes of FILE with the POST method", nullptr},
  OptionHelp{"method", "METHOD", "use METHOD (PUT, DELETE, ...) for the request instead of GET", nullptr},
  OptionHelp{"body-data", "TEXT", "send TEXT as the body of the --method request", nullptr},
  OptionHelp{"body-file", "FILE", "send the bytes of FILE as the body of the --method request", nullptr},
  OptionHelp{"ca-certificate", "FILE", "trust the certificate authorities of FILE (PEM)", "HTTPS"},
  OptionHelp{"ca-directory", "DIRECTORY", "trust the certificate authorities in DIRECTORY (hashed names)", nullptr},
  OptionHelp{"certificate", "FILE", "show the client certificate of FILE to servers that ask for one", nullptr},
  OptionHelp{"certificate-type", "TYPE", "the client certificate's form: PEM (the default) or DER", nullptr},
  OptionHelp{"private-key", "FILE", "the client certificate's private key, when it is not in the certificate's file",
             nullptr},
  OptionHelp{"private-key-type", "TYPE", "the private key's form: PEM (the default) or DER", nullptr},
  OptionHelp{"no-check-certificate", nullptr, "accept any server certificate (unsafe: anyone in between can listen)",
             nullptr},
  OptionHelp{"secure-protocol", "PROTOCOL", "auto, TLSv1_2 or TLSv1_3 (the oldest version taken), or PFS", nullptr},
  OptionHelp{"https-only", nullptr, "a recursive retrieval follows only HTTPS links", nullptr},
  OptionHelp{"passive-ftp", nullptr, "let the server choose the data connection's port", "FTP"},
  OptionHelp{"glob", "on/off", "expand wildcards in FTP file names, or not", nullptr},
  OptionHelp{"dont-remove-listing", nullptr, "keep the .listing files", nullptr},
  OptionHelp{"retr-symlinks", nullptr, "fetch the files that FTP links point to", nullptr},
  OptionHelp{"ftp-user", "USER", "FTP user name (a user in the URL comes first; else anonymous)", nullptr},
  OptionHelp{"ftp-password", "PASSWORD", "FTP password", nullptr},
  OptionHelp{"recursive", nullptr, "follow links and download what they lead to", "Recursive retrieval"},
  OptionHelp{"level", "NUMBER", "follow links NUMBER deep (0 or inf: without end)", nullptr},
  OptionHelp{"delete-after", nullptr, "delete each file once it is downloaded", nullptr},
  OptionHelp{"convert-links", nullptr, "make links in the saved pages point to the local copies", nullptr},
  OptionHelp{"backup-converted", nullptr, "keep each page as name.orig before its links are converted", nullptr},
  OptionHelp{"mirror", nullptr, "the same as -r -N -l inf -nr", nullptr},
  OptionHelp{"page-requisites", nullptr, "also fetch the images and styles a page needs", nullptr},
  OptionHelp{"accept", "LIST", "accept only files that match the comma-separated LIST", nullptr},
  OptionHelp{"reject", "LIST", "reject files that match the comma-separated LIST", nullptr},
  OptionHelp{"domains", "LIST", "follow links only into the domains of LIST", nullptr},
  OptionHelp{"exclude-domains", "LIST", "follow no links into the domains of LIST", nullptr},
  OptionHelp{"follow-ftp", nullptr, "follow FTP links of HTML pages", nullptr},
  OptionHelp{"follow-tags", "LIST", "follow only the HTML tags of LIST", nullptr},
  OptionHelp{"ignore-tags", "LIST", "follow no HTML tags of LIST", nullptr},
  OptionHelp{"span-hosts", nullptr, "follow links to other hosts", nullptr},
  OptionHelp{"relative", nullptr, "follow only relative links", nullptr},
  OptionHelp{"include-directories", "LIST", "follow links only into the directories of LIST", nullptr},
  OptionHelp{"exclude-directories", "LIST", "follow no links into the directories of LIST", nullptr},
  OptionHelp{"no-parent", nullptr, "never ascend to the parent directory", nullptr},
};

// "-t, --tries=NUMBER", "    --header=TEXT", "-Y, --proxy=on/off".
std::string spelling(const OptionSpelling& option, const OptionHelp* help) {
  // Four blanks stand in for "-t, ", so long names line up whether or not there is a one-letter
  // short name. workerManPage cuts off exactly these four characters again, so the two widths must
  // change together.
  std::string text = option.shortName ? "-" + std::string(option.shortName) + ", " : std::string("    ");
  text += "--" + std::string(option.longName);
  // Whether a value is shown depends on the option itself, not on the help row: a value name in
  // the table has no effect on an option that takes none, and an option that takes one without a
  // name here shows "=VALUE".
  if (option.value != OptionValue::none) text += "=" + std::string(help && help->valueName ? help->valueName : "VALUE");
  return text;
}

// Roman text for troff: a leading dot or quote would start a request; backslashes and
// hyphens are escaped.
std::string troff(std::string_view text) {
  // The escaping goes character by character, so the backslashes it adds are not escaped a second
  // time: "--tries" becomes "\-\-tries", and a backslash in the text becomes "\e". Text that
  // already holds troff markup must not come through here, or its markup would be printed as plain
  // characters.
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // troff reads a dot or an apostrophe as the start of a request only at the beginning of a line,
  // so checking the first character is enough for text without line breaks. "\&" prints nothing
  // but takes that first place. The dot in "keep the .listing files" needs no such guard.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// Shared by the first line of the help text and the NAME section of the manual page. It is kept as
// plain text, and the manual page passes it through troff.
constexpr std::string_view kSummary = "one download worker of Pullvex, also a command-line downloader";

}  // namespace

// Compares the names by content, one row after another, and returns a pointer into the static
// table, which stays valid for the whole run. A null result means the option has no help row;
// spelling and both page builders accept that and still list the option. With two rows of the same
// name the first one wins.
const OptionHelp* optionHelp(std::string_view longName) {
  for (const OptionHelp& help : kHelp)
    if (longName == help.longName) return &help;
  return nullptr;
}

// Checks the table against the option list in one direction: it returns the long names of rows
// that match no option, separated by single blanks, and an empty string when all of them match.
// Such a row would never be printed, since both texts start from optionSpellings(). An option
// without a row is not reported here.
std::string helpWithoutOption() {
  std::string names;
  const std::vector<OptionSpelling> options = optionSpellings();
  for (const OptionHelp& help : kHelp) {
    bool known = false;
    for (const OptionSpelling& option : options) known = known || std::string_view(option.longName) == help.longName;
    if (!known) names += std::string(names.empty() ? "" : " ") + help.longName;
  }
  return names;
}

// Writes one entry per option in the order of optionSpellings(), under the program name the caller
// passes in. An option without a help row is listed by its spelling alone, with no text behind it.
std::string workerHelpText(std::string_view programName, std::string_view version) {
  std::string text = "Pullvex worker " + std::string(version) + ", " + std::string(kSummary) + ".\n";
  text += "Usage: " + std::string(programName) + " [OPTION]... [URL]...\n";
  for (const OptionSpelling& option : optionSpellings()) {
    const OptionHelp* help = optionHelp(option.longName);
    // The heading is tied to a single option, not to a range of them. Moving that option within
    // optionSpellings() moves the heading too, and the options that follow it fall under it until
    // the next row with a heading.
    if (help && help->group) text += "\n" + std::string(help->group) + ":\n";
    std::string line = "  " + spelling(option, help);
    if (help) {
      // The descriptions start at column 34. "  -t, --tries=NUMBER" has 20 characters and gets 14
      // blanks; 33 characters still leave one blank. From 34 on the description moves to a line of
      // its own, indented by 34, so that it never touches the option's name.
      line += line.size() < 34 ? std::string(34 - line.size(), ' ') : std::string("\n") + std::string(34, ' ');
      line += help->text;
    }
    text += line + "\n";
  }
  // These two have no row in kHelp, as helpOrVersionRequest answers them itself. Their padding is
  // typed by hand and has to follow if the column above changes.
  text += "\n  -h, --help                      print this help and exit\n";
  text += "  -V, --version                   print the version and exit\n";
  text += "\nThe exit status is 0 when every URL was downloaded, non-zero otherwise.\n";
  return text;
}

// Returns the text to print, or nothing when the arguments ask for neither. The first match
// decides, so "-V -h" gives the version. Only whole arguments count: letters run together, as in
// "-hV", are not recognised here.
std::optional<std::string> helpOrVersionRequest(const std::vector<std::string>& args, std::string_view programName) {
  for (const std::string& arg : args) {
    // What follows "--" is an operand, so a "-h" behind it is not taken as a request for help.
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return workerHelpText(programName, PULLVEX_VERSION);
    // The literals are joined by the compiler, so PULLVEX_VERSION has to be a string literal, not
    // a variable.
    if (arg == "--version" || arg == "-V") return "Pullvex worker " PULLVEX_VERSION "\n";
  }
  return std::nullopt;
}

// Assembles the page as troff source, with each request on a line of its own. Text from the table,
// the spellings and kSummary goes through troff(); the fixed sections are written with their
// escapes in place, because font changes such as \fI would lose their meaning if they were escaped
// again.
std::string workerManPage(std::string_view version) {
  std::string page = ".TH PULLVEX-WORKER 1 \"\" \"Pullvex " + std::string(version) + "\" \"User Commands\"\n";
  page += ".SH NAME\npullvex\\-worker \\- " + troff(kSummary) + "\n";
  page += ".SH SYNOPSIS\n\\fIprefix\\fB/libexec/pullvex/worker/wget\\fR [\\fIOPTION\\fR]... [\\fIURL\\fR]...\n";
  page += ".SH DESCRIPTION\nPullvex starts this program for every transfer and reads its reports over a local "
          "socket. Started by hand, it downloads the URLs on its command line on its own, prints its messages "
          "on standard error and exits with 0 on success and a non\\-zero status otherwise.\n";
  page += ".SH OPTIONS\n";
  for (const OptionSpelling& option : optionSpellings()) {
    const OptionHelp* help = optionHelp(option.longName);
    if (help && help->group) page += ".SS " + troff(help->group) + "\n";
    // The four blanks of an option without a short name are cut before the escaping, so "
    // --header=TEXT" becomes "\-\-header=TEXT". With a short name nothing is cut. The spelling
    // always has those four characters in the first case, so substr stays in range.
    page += ".TP\n.B " + troff(spelling(option, help).substr(option.shortName ? 0 : 4)) + "\n";
    // .TP takes the line after it as the tag and what follows as the indented text, so the
    // spelling and the description must stay on two separate lines in this order.
    page += (help ? troff(help->text) : std::string()) + "\n";
  }
  // Added by hand for the same reason as in workerHelpText: the loop above prints what
  // optionSpellings() lists, and these two are answered apart from it. A change to their wording
  // has to be made in both places.
  page += ".SS Other\n.TP\n.B \\-h, \\-\\-help\nprint the help and exit\n";
  page += ".TP\n.B \\-V, \\-\\-version\nprint the version and exit\n";
  page += ".SH SEE ALSO\n.BR pullvex (1),\n.BR pullvex\\-cmd (1)\n";
  return page;
}

}  // namespace pullvex::worker
