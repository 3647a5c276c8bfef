// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own texts beyond the message table, keyed by id like the table's and
// translated through the same catalog. Each block of ids belongs to one part of the
// program; a block's ids stay in order and a new text takes the next free id of its
// block.
#include "core/message_table.h"

#include <algorithm>

namespace pullvex {

namespace {

// Holds the English wording of the program's further texts in a constant table sorted by id and
// finds one by binary search. A check run by the compiler walks the same table and stops the build
// when an id is out of order, repeated or outside the allowed range, so the search can rely on the
// order without testing it at run time. Many entries are fragments that are put together around a
// number or a name, which is why their leading and trailing spaces and line ends belong to the
// text.
struct ProgramText {
  // The key of the entry and its place in the order. Ids are also named outside this table:
  // pluralPairs joins 445 with 446, and 470 with the lower 461, so an entry that gets another id
  // needs the same change there. Equal wording does not make two entries one: 581 and 590 both
  // read " of " but are separate ids, each with its own place in a MessageTable.
  int id;
  // A view of a string literal, so the entry owns nothing and the characters last as long as the
  // program runs.
  std::string_view text;
};

// One entry a line: locale/update_pot.py and core/update_message_ids.py read them so.
// clang-format off
constexpr ProgramText programTexts[] = {
    // Worker reports and the download engine: 440..499
    {440, "Could not start the download worker!\n"},
    {441, "The download has no command line"},
    {442, "The command line holds a NUL byte"},
    {443, "The download worker could not be started ("},
    {444, "The download worker sent no init message within "},
    {445, " second"},
    {446, " seconds"},
    {447, "Cannot wait for the download worker"},
    {448, "The download worker ended before its handshake ("},
    {449, "The download worker closed its handshake"},
    {450, "The download worker sent an init message that does not match the layout"},
    {451, "The download worker did not take the answer to its init message"},
    {452, "exit code "},
    {453, "killed by signal "},
    {454, "reaped elsewhere"},
    {455, "The download worker ended without a final report ("},
    {456, "The download worker's report connection broke before its final report"},
    {457, "The number of segments \""},
    {458, "\" is not a number from 1 to 999: one segment is used"},
    {459, "The number of segments is not a number from 1 to 999: one segment is used"},
    {460, "The file is shorter than its number of segments: "},
    {461, " segments are used"},
    {462, "The segments are kept in "},
    {463, " to "},
    {464, " holds "},
    {465, " bytes instead of "},
    {466, "segment 0 reported no block file"},
    {467, "segment "},
    {468, " has no row, so its block cannot be checked"},
    {469, "URLs read from a file are downloaded without segments"},
    {470, " segment is used"},
    {471, "Continuing this download's partial file "},
    {472, " from byte "},
    {473, "The partial file "},
    {474, " is gone: the download starts from the beginning"},
    {475, " was not written by this download: it is left as it is, and the download takes the next free name"},

    // Windows: 500..539
    {500, "Downloading..."},
    {501, "About Qt..."},
    {502, "Open file"},
    {503, "Open containing folder"},
    {504, "Copy URL"},
    {505, "Remove finished rows"},
    {506, "Downloads are still running.\nQuit Pullvex and stop them? They stay in the list for a later Start."},
    {507, "Ask before quitting while downloads run"},
    {508, "Quit asks whether to stop the running downloads and quit, or to go on."},
    {509, "The command finds in its environment PULLVEX_FILE (the saved file: a segment's block, or the joined file), PULLVEX_URL (the URL without user name and password) and PULLVEX_SEGMENT (the segment's index, empty for a whole download)."},
    {510, "Quit and stop them"},
    {511, "Make Linux, not war...\nDon't be braindead...\nAnd show some respect to users!!!"},
    {512, " bytes"},
    {513, "This is not an http, https or ftp URL:\n"},
    {514, "This download is not finished. Delete what it has fetched so far as well?\n"},
    {515, "Delete the files too"},
    {516, "Keep the files"},
    {517, "Ask before deleting"},
    {518, "Delete of a download that is not finished asks whether its partial file (and its blocks) goes too. Off: the files stay."},
    {530, "Help"},
    {531, " file"},
    {532, " files"},
    {533, "Queue: running, nothing waiting"},
    {534, "The list of downloads is saved"},
    {538, " more waiting"},
    {539, " more waiting"},

    // Installation, command-line help, notifications, desktop: 540..579
    {540, "Version "},
    {541, "Desktop notifications"},
    {542, "Show a desktop notification when a download ends, with a button that opens the folder of the file."},
    {543, "Open folder"},
    {544, "Download finished"},
    {545, "Download failed"},

    // The self-running queue: 580..609
    {580, "Queue: running, "},
    {581, " of "},
    {582, " left"},
    {583, "Queue: stopped"},
    {584, "Start queue"},
    {585, "Stop queue"},
    {586, "Retry downloads that failed on the network"},
    {587, "Retries"},
    {588, "Start the queue when Pullvex starts"},
    {589, "Network failure, retry "},
    {590, " of "},
    {591, " in "},
    {592, " s"},
    {593, "Total speed: "},
    {594, "Retrying now"},
    {595, "Starts waiting downloads in list order, at most the number of simultaneous downloads at a time"},
    {596, "A download that failed for a network reason (connection refused or reset, time-out, server error 5xx) waits again, first after 30 s, then twice as long each time"},
    {597, "How many times one download is tried again"},
    {598, "Starts the queue once the list of downloads is loaded"},
    {599, " [... "},
    {600, " more bytes cut]"},
    {601, "["},
    {602, " earlier lines dropped]"},
    {603, " could not be read whole: "},
    {604, " download was loaded.\n"},
    {605, " downloads were loaded.\n"},
    {606, "No copy of it could be kept ("},
    {607, "), so it is not replaced."},
    {608, "The file as it was is kept as "},
    {609, "no free name for a copy beside "},

    // Browser hand-off: 610..629

    // Segments and reliability: 630..649
    {630, "no file descriptor left to watch it"},
    {631, "File changed on the server"},

    // Worker HTTP and FTP answers: 650..669
    {650, "HTTPS"},
    {651, "CA certificates file"},
    {652, "Check servers' certificates also against the certificate authorities in this file (PEM), as for a server with a private CA."},
    {653, "CA certificates folder"},
    {654, "Check servers' certificates also against the certificate authorities in this folder (files named by their hash, as c_rehash names them)."},
    {655, "Client certificate"},
    {656, "Show this certificate to servers that ask for one, in PEM or DER form. Without a private key file, its key must be in the same file."},
    {657, "Private key"},
    {658, "The client certificate's private key. Only you may be able to read the file: the download worker does not use a key that others can read."},
    {659, "Don't check certificates"},
    {660, "Accept any server certificate. Unsafe: whoever is between you and the server can read and change what is downloaded."},
    {661, "Others can read this file: the download worker will not use it (chmod 600 makes it usable)."},
    {668, "Name files as the server says"},
    {669, "Take the file name from the server's Content-Disposition answer (its base name only, never outside the save folder) instead of the URL's end."},

    // Recursive retrieval: 670..689

    // Speed limits, checksums, the tray, D-Bus and the schedule: 700..779
    {700, "Unlimited"},
    {701, "Limit: "},
    {702, " KiB/s"},
    {703, "Switches between no speed limit and the limit for all downloads together set in the preferences"},
    {704, "Limit all downloads together to"},
    {705, "Speed limit..."},
    {706, "Speed limit"},
    {707, "Speed limit of this download in KiB/s (0: the profile's):"},
    {708, "Speed limit:"},
    {709, "the profile's"},
    {710, "Checksum:"},
    {711, "Look for a checksum file"},
    {712, "verified"},
    {713, "checksum mismatch"},
    {714, "Verifying the checksum"},
    {715, "Checksum verified: "},
    {716, "Checksum mismatch: expected "},
    {717, ", got "},
    {718, "No checksum for the file was found on the server"},
    {719, "A checksum is written algorithm:hex, with sha256, sha512, sha1 or md5"},
    {720, "Optional: sha256:hex (or sha512, sha1, md5), checked when the download is done"},
    {721, "The file could not be read for its checksum: "},
    {722, "Show Pullvex"},
    {723, "Close to tray"},
    {724, "Closing the main window keeps Pullvex running in the tray"},
    {725, " running, "},
    {740, "Schedule"},
    {741, "Start and stop the queue on a schedule"},
    {742, "The queue starts at the start time and stops at the stop time on the days ticked; a stop before the start is the next morning's"},
    {743, "Days:"},
    {744, "Mon"},
    {745, "Tue"},
    {746, "Wed"},
    {747, "Thu"},
    {748, "Fri"},
    {749, "Sat"},
    {750, "Sun"},
    {751, "Start the queue at"},
    {752, "Stop the queue at"},
    {753, "When the queue is done:"},
    {754, "do nothing"},
    {755, "quit Pullvex"},
    {756, "suspend the machine"},
    {757, "Suspend"},
    {758, "The queue is done. Suspend the machine now?"},
    {759, "Without an answer within half a minute, the machine stays on."},
    {760, "The machine could not be suspended: "},

    {messageIdLimit - 1, ""},  // end of the list; keeps it non-empty
};
// clang-format on

constexpr bool idsAscendAboveTheTable() {
  // Starts at the last id of the message table, 430, so that the first entry passes only with 431
  // or more. The two ranges therefore cannot overlap.
  int previous = messageCount - 1;
  for (const ProgramText& entry : programTexts) {
    // "Not above the previous id" catches a swapped pair and a duplicate in one test: a second 445
    // after 445 fails. Gaps are fine, as from 518 to 530. The upper bound matters because
    // MessageTable has messageIdLimit slots, with indexes 0 to 799: 799 passes and 800 fails.
    if (entry.id <= previous || entry.id >= messageIdLimit) return false;
    // Comparing neighbours is enough: if each id is above the one before it, the whole table
    // ascends.
    previous = entry.id;
  }
  // Reached only when no entry broke the order or left the range.
  return true;
}
// The binary search in programText gives wrong answers on an unsorted table, and would do so
// silently. Here a misplaced entry fails the build instead. The closing entry takes the highest id
// allowed, so new texts have to go above it in the list.
static_assert(idsAscendAboveTheTable(), "program text ids ascend from messageCount, below messageIdLimit");

}  // namespace

// Accepts any int: an id below the first entry, in a gap or past the limit gives an empty view,
// not an error. The result points into static text, so callers may keep it without copying. Id 799
// also reads as empty, though it has an entry, so an empty result does not tell whether the id is
// in the table.
std::string_view programText(int id) {
  const auto* end = std::end(programTexts);
  // Finds the first entry whose id is not below the wanted one, in about eight comparisons for
  // this table. That entry need not be a match: 445 lands on 445, but 535 lands on 538, and 5
  // lands on the first entry, 440. The lambda takes the entry first and the plain id second, the
  // order in which lower_bound passes them.
  const auto* found =
    std::lower_bound(std::begin(programTexts), end, id, [](const ProgramText& e, int wanted) { return e.id < wanted; });
  // The end test has to come first, since end points past the last entry and must not be read; an
  // id of 800 or more gets there. The id test then turns away a neighbour found in place of a
  // missing id, so 535 gives the empty view and not the text of 538.
  return found != end && found->id == id ? found->text : std::string_view{};
}

}  // namespace pullvex
