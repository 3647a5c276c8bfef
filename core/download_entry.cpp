// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/download_entry.h"

#include "core/message_table.h"

namespace pullvex {

namespace {

constexpr std::size_t cutKeep = 25;
constexpr std::string_view cutMark = "(...)";

}  // namespace

SegmentTables& DownloadEntry::ensureSegmentTables()
{
    if (!segTables)
        segTables = std::make_unique<SegmentTables>();
    return *segTables;
}

std::unique_ptr<DownloadEntry> constructEntry(const DownloadEntry& templ, const MessageTable& messages)
{
    auto entry = std::make_unique<DownloadEntry>();
    DownloadEntry& e = *entry;

    e.urlText = templ.urlText;
    e.infoText = templ.infoText;
    e.timeText = templ.timeText;
    e.doneText = templ.doneText;
    e.speedText = templ.speedText;
    e.sizeText = templ.sizeText;
    e.typeText = templ.typeText;
    e.commandLine = templ.commandLine;
    e.cookieFile = templ.cookieFile;
    e.savedFile = templ.savedFile;
    e.segCountText = templ.segCountText;
    e.proxyText = templ.proxyText;
    e.nodeName = templ.nodeName;
    e.inputFile = templ.inputFile;
    e.ftpUser = templ.ftpUser;
    e.ftpPassword = templ.ftpPassword;
    e.httpUser = templ.httpUser;
    e.httpPassword = templ.httpPassword;
    e.profileName = templ.profileName;
    e.saveDir = templ.saveDir;

    e.logText = messages.text(templ.running != 0 ? msg::callsWorker : msg::waitingForStartSignal);
    e.logStarted = 1;

    e.downloadId = templ.downloadId;
    e.percentPending = templ.percentPending;
    e.segMode = templ.segMode;
    e.segmented = templ.segmented;
    e.running = templ.running;
    e.profileIndex = templ.profileIndex;
    e.isUpdateCheck = templ.isUpdateCheck;
    e.segCount = templ.segCount;
    e.useInputFile = templ.useInputFile;
    e.httpAuth = templ.httpAuth;
    e.ftpAuth = templ.ftpAuth;
    e.priority = templ.priority;
    e.percent = templ.percent;
    e.totalBytes = templ.totalBytes;
    e.doneBytes = templ.doneBytes;
    e.state = templ.state;
    e.segLength = templ.segLength;
    e.segFirst = templ.segFirst;
    e.segLast = templ.segLast;
    e.segParentId = templ.segParentId;
    e.workerTask = templ.workerTask;

    // A parent gets its tables at once, so they never move while its segments report.
    if (templ.segmented != 0 || templ.segTables)
        e.ensureSegmentTables();
    if (templ.segTables)
        e.segTables->segRunning = templ.segTables->segRunning;
    return entry;
}

std::string stateImageCode(int32_t state)
{
    static constexpr std::string_view imageFiles[] = {
        "PROGDIR:Images/dl-stop.mbr",
        "PROGDIR:Images/dl-work.mbr",
        "PROGDIR:Images/dl-error.mbr",
        "PROGDIR:Images/dl-ok.mbr",
    };
    if (state < 0 || state > 3)
        return {};
    std::string code = "\x1bI[4:";
    code += imageFiles[state];
    code += ']';
    return code;
}

std::string cutLongText(std::string_view text)
{
    if (text.size() <= longTextLimit)
        return std::string(text);
    std::string cut;
    cut.reserve(2 * cutKeep + cutMark.size());
    cut += text.substr(0, cutKeep);
    cut += cutMark;
    cut += text.substr(text.size() - cutKeep);
    return cut;
}

ColumnTexts displayEntry(DownloadEntry* entry, bool cutLongStrings, const MessageTable& messages)
{
    ColumnTexts columns;
    if (entry == nullptr) {
        for (int i = 0; i < columnCount; ++i)
            columns[i] = messages.text(msg::columnTitleFirst + i);
        return columns;
    }
    if (cutLongStrings) {
        if (entry->urlText.size() > longTextLimit)
            entry->urlText = cutLongText(entry->urlText);
        if (entry->infoText.size() > longTextLimit)
            entry->infoText = cutLongText(entry->infoText);
    }
    entry->urlCell = stateImageCode(entry->state) + entry->urlText;

    columns[static_cast<int>(Column::url)] = entry->urlCell;
    columns[static_cast<int>(Column::type)] = entry->typeText;
    columns[static_cast<int>(Column::done)] = entry->doneText;
    columns[static_cast<int>(Column::size)] = entry->sizeText;
    columns[static_cast<int>(Column::speed)] = entry->speedText;
    columns[static_cast<int>(Column::time)] = entry->timeText;
    columns[static_cast<int>(Column::info)] = entry->infoText;
    return columns;
}

}  // namespace pullvex
