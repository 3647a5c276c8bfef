#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes core/message_ids.h, a name for every message id, from the English texts in
core/message_texts.cpp and core/program_texts.cpp. A name is the text's first words in
camelCase; texts that appear under several ids take the names in NAMED below. With
--check it changes nothing and fails when the header no longer matches the texts."""
import ast
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE_ENTRY = re.compile(r'^\s*/\* (\d+) \*/ (".*"),$')
PROGRAM_ENTRY = re.compile(r'^\s*\{(\d+), (".*")\},$')
HEADER = ROOT / "core" / "message_ids.h"

# Ids whose text another id shares, and a few whose first words say too little.
NAMED = {
    11: "ftpUserLabel", 12: "ftpPassLabel", 15: "httpUserLabel", 16: "httpPassLabel",
    298: "proxyUserLabel", 299: "proxyPassLabel",
    43: "defaultPatternButton", 309: "continueOption",
    19: "editProfileButton", 20: "downloadButton", 22: "cancelUrlDialog",
    23: "addButton", 24: "deleteButton", 28: "editButton",
    33: "speedTitle", 34: "speedLabel", 39: "downloadPrefsPage",
    62: "addProfile", 63: "deleteProfile", 65: "editProfile",
    66: "savePrefs", 67: "usePrefs", 68: "cancelPrefs",
    69: "prefsTitleStart", 70: "prefsTitleEnd", 71: "profileTitleStart", 72: "profileTitleEnd",
    73: "saveProfile", 74: "useProfile", 75: "cancelProfile",
    77: "nameProfileButton", 78: "okNameProfile", 79: "cancelNameProfile",
    82: "errorTitle", 83: "okButton",
    96: "removing", 207: "removingRejected",
    100: "filesDownloaded", 101: "fileDownloaded", 154: "ftpFilesDownloaded",
    155: "ftpFileDownloaded", 192: "crawlFileDownloaded",
    104: "connectingTo", 112: "ftpConnectingTo",
    147: "sizesDoNotMatch", 196: "ftpSizesDoNotMatch",
    232: "waitingForStartSignal", 233: "callsWorker",
    234: "urlColumnTitle", 246: "downloadOptionsPage", 265: "baseUrlLabel",
    92: "stoppedLogLine", 93: "downloadProcessStopped", 143: "sslConnectionFailedSentence",
    148: "sizesDifferRetrieving", 197: "ftpSizesDifferRetrieving", 236: "downloadedColumnTitle",
    347: "recursiveRetrievalOption", 388: "notRetrievingSentence", 389: "retrievingSentence",
    403: "copyAsTitle", 404: "copyAsButton", 405: "okCopyAs", 406: "cancelCopyAs",
    409: "aboutMenu", 413: "prefsMenu", 446: "secondsSuffix",
    417: "borderless", 418: "borderlessHelp", 419: "raised", 420: "raisedHelp",
    538: "oneMoreWaiting", 539: "moreWaiting",
    700: "unlimitedSpeed", 701: "speedLimitPrefix", 702: "kibPerSecond", 703: "speedLimitSwitchHelp",
    705: "speedLimitMenu", 706: "speedLimitTitle", 707: "downloadSpeedLimitLabel", 708: "speedLimitLabel",
    709: "profileSpeedLimit", 710: "checksumLabel", 712: "checksumVerifiedState", 717: "checksumGot",
    719: "checksumFormatHelp", 720: "checksumFieldHelp", 721: "checksumReadFailed",
    725: "trayRunning",
}

# A further text whose words another text already named, or that has only one word,
# takes its block's word in front.
BLOCKS = ((440, "report"), (500, "window"), (540, "desktop"), (580, "queue"), (610, "browser"),
          (630, "segment"), (650, "transfer"), (670, "crawl"), (700, "desktop"))

SKIPPED_WORDS = {"a", "an", "the", "of", "to", "in", "on", "for", "and", "or", "is", "be",
                 "it", "this", "that", "with", "by", "as", "at", "from", "your", "you", "please"}


def texts():
    found = {}
    for name, pattern in (("message_texts.cpp", TABLE_ENTRY), ("program_texts.cpp", PROGRAM_ENTRY)):
        for line in (ROOT / "core" / name).read_text(encoding="utf-8").splitlines():
            match = pattern.match(line)
            if match:
                found[int(match.group(1))] = ast.literal_eval(match.group(2))
    return found


def camel(words):
    name = "".join(w.lower() if i == 0 else w[:1].upper() + w[1:].lower() for i, w in enumerate(words))
    return name if name and not name[0].isdigit() else "number" + name


KEYWORDS = {"default", "continue", "delete", "new", "for", "if", "else", "do", "while", "switch", "case",
            "break", "return", "class", "struct", "public", "private", "true", "false", "this", "try",
            "catch", "throw", "and", "or", "not", "int", "char", "long", "short", "void", "auto"}


def free_name(words, taken):
    count = min(4, len(words))
    name = camel(words[:count])
    while (name in taken or name in KEYWORDS) and count < len(words):
        count += 1
        name = camel(words[:count])
    return None if name in taken or name in KEYWORDS else name


def names_for(all_texts):
    names, taken = {}, set(NAMED.values())
    for message_id, text in sorted(all_texts.items()):
        if message_id in NAMED:
            names[message_id] = NAMED[message_id]
            continue
        words = re.findall(r"[A-Za-z0-9]+", text.replace("\x1b", " ").replace("'", ""))
        words = [w for w in words if w.lower() not in SKIPPED_WORDS] or words or ["empty"]
        # A further text of one word (" of ", " s") says more with its block's word.
        block = [word for start, word in BLOCKS if message_id >= start]
        name = None if block and len(words) < 2 else free_name(words, taken)
        if name is None and block:
            name = free_name([block[-1]] + words, taken)
        # A fragment that goes on from the text before it says so.
        if name is None and message_id - 1 in names:
            joined = names[message_id - 1] + camel(words)[:1].upper() + camel(words)[1:]
            name = None if joined in taken else joined
        if name is None:
            sys.exit("message %d: no free name from its text; give it one in NAMED" % message_id)
        taken.add(name)
        names[message_id] = name
    return names


def header_text():
    all_texts = texts()
    lines = ["// SPDX-License-Identifier: GPL-3.0-or-later",
             "// Written by core/update_message_ids.py from the message texts; do not edit.",
             "// The name of every message id, for the code that looks a text up.",
             "#pragma once", "", "// clang-format off", "namespace pullvex::msg {", ""]
    for message_id, name in sorted(names_for(all_texts).items()):
        excerpt = all_texts[message_id].replace("\x1b", "").replace("\n", " ")[:60]
        lines.append('inline constexpr int %s = %d;  // "%s"' % (name, message_id, excerpt.replace("\\", "").replace("\"", "'")))
    lines += ["", "}  // namespace pullvex::msg", "// clang-format on", ""]
    return "\n".join(lines)


def main():
    wanted = header_text()
    if "--check" in sys.argv[1:]:
        if not HEADER.exists() or HEADER.read_text(encoding="utf-8") != wanted:
            sys.exit("core/message_ids.h is out of date: run core/update_message_ids.py")
        return
    HEADER.write_text(wanted, encoding="utf-8")


if __name__ == "__main__":
    main()
