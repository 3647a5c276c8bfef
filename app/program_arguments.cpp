// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_arguments.h"

#include <QCommandLineParser>
#include <QStringList>

#include "pullvex_config.h"

namespace pullvex {

namespace {

// Turns the command line into a ProgramArguments value and neither prints nor exits itself: the
// caller gets an action, the text to print before leaving and the URLs of a normal run. A parse
// error wins over everything else, then help, then version, so "pullvex -V -h" gives the help.
// QCommandLineParser::parse is used because it returns errors to its caller, where process would
// end the program.
constexpr const char* kDescription =
  "Pullvex, a download manager: a queue of HTTP, HTTPS and FTP downloads, each fetched\n"
  "by its own worker, optionally split into byte ranges fetched in parallel.\n\n"
  "With URLs and a Pullvex already running, each URL is handed to it (its Add/Edit URL\n"
  "dialog opens) and this program exits; with none running, Pullvex starts and opens\n"
  "the dialog with the first URL. Without URLs, a Pullvex already running brings its\n"
  "window to the front.";

}  // namespace

ProgramArguments readProgramArguments(int argc, char** argv) {
  QStringList words;
  // argv[0] goes in as well: the parser takes the first word for the program's name and would
  // otherwise swallow the first option or URL.
  for (int i = 0; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(kDescription));
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Print this help and exit."));
  const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")},
                                   QStringLiteral("Print the version and exit."));
  parser.addOption(help);
  parser.addOption(version);
  parser.addPositionalArgument(QStringLiteral("URL"), QStringLiteral("A URL to download."), QStringLiteral("[URL...]"));

  ProgramArguments arguments;
  if (!parser.parse(words)) {
    arguments.action = ProgramArguments::Action::exitError;
    arguments.output = "pullvex: " + parser.errorText().toStdString() + "\nTry 'pullvex --help' for more.\n";
    return arguments;
  }
  if (parser.isSet(help)) {
    arguments.action = ProgramArguments::Action::exitOk;
    std::string text = parser.helpText().toStdString();
    // Without an application object Qt cannot name the program.
    if (const auto at = text.find("<executable_name>"); at != std::string::npos)
      text.replace(at, std::string_view("<executable_name>").size(), "pullvex");
    arguments.output = text;
    return arguments;
  }
  if (parser.isSet(version)) {
    arguments.action = ProgramArguments::Action::exitOk;
    arguments.output = "pullvex " PULLVEX_VERSION "\n";
    return arguments;
  }
  // With no URL the list stays empty and the action keeps its default, run. The strings come out
  // as UTF-8, whatever encoding the locale gave argv.
  for (const QString& url : parser.positionalArguments()) arguments.urls.push_back(url.toStdString());
  return arguments;
}

}  // namespace pullvex
