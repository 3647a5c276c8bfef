// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own settings (as opposed to download profiles) and the table of
// profile names that the settings file also carries. Plain data: the settings file
// (app/settings_file.h) reads and writes it, the preferences window edits it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pullvex {

// Ids of the entries in Main.cfg; every integer is stored as 4 big-endian bytes,
// every text with its zero byte.
namespace setting_id {
inline constexpr std::uint32_t kClipboardSupport = 1;
inline constexpr std::uint32_t kClipboardPattern = 2;
inline constexpr std::uint32_t kRemoveSuccessful = 3;
inline constexpr std::uint32_t kRunAfterSuccess = 4;
inline constexpr std::uint32_t kSuccessCommand = 5;
inline constexpr std::uint32_t kRunAfterFailure = 6;
inline constexpr std::uint32_t kFailureCommand = 7;
inline constexpr std::uint32_t kCheckForUpdates = 8;
inline constexpr std::uint32_t kSimultaneousDownloads = 9;  // how many downloads the queue runs
inline constexpr std::uint32_t kUpdateFrequency = 10;
inline constexpr std::uint32_t kSpeedometerPen = 11;
inline constexpr std::uint32_t kSpeedometerBackground = 12;
inline constexpr std::uint32_t kToolbarAppearance = 13;
inline constexpr std::uint32_t kCutLongStrings = 14;
inline constexpr std::uint32_t kToolbarBorderless = 15;
inline constexpr std::uint32_t kToolbarRaised = 16;
inline constexpr std::uint32_t kHideFileName = 17;
inline constexpr std::uint32_t kHideGauge = 18;
inline constexpr std::uint32_t kHideSpeedometer = 19;
inline constexpr std::uint32_t kHideInfo = 20;
inline constexpr std::uint32_t kProfileCount = 100;
// The program's own settings beyond the stored format's, each one more ITEM that an
// older reader skips.
inline constexpr std::uint32_t kDesktopNotifications = 0x1001;
// The windows: the quit question and the main window's place (items an older copy skips).
inline constexpr std::uint32_t kAskBeforeQuit = 0x1010;
inline constexpr std::uint32_t kWindowX = 0x1011;
inline constexpr std::uint32_t kWindowY = 0x1012;
inline constexpr std::uint32_t kWindowWidth = 0x1013;
inline constexpr std::uint32_t kWindowHeight = 0x1014;
inline constexpr std::uint32_t kWindowMaximized = 0x1015;
inline constexpr std::uint32_t kAskBeforeDelete = 0x1016;
// The queue that runs itself: items an older copy of Pullvex skips.
inline constexpr std::uint32_t kQueueRetries = 0x1020;
inline constexpr std::uint32_t kQueueRetryCount = 0x1021;
inline constexpr std::uint32_t kStartQueueAtStartup = 0x1022;
// Speed limit for all downloads together: on/off and the limit in KiB a second.
inline constexpr std::uint32_t kSpeedLimitOn = 0x1030;
inline constexpr std::uint32_t kSpeedLimit = 0x1031;
// The window's close button hides it while the tray holds the program's icon.
inline constexpr std::uint32_t kCloseToTray = 0x1032;
// The queue's schedule: on/off, the days (bit 0 Monday .. bit 6 Sunday), the start and
// the stop as minutes after midnight, whether it stops, and what follows its end.
inline constexpr std::uint32_t kScheduleOn = 0x1040;
inline constexpr std::uint32_t kScheduleDays = 0x1041;
inline constexpr std::uint32_t kScheduleStart = 0x1042;
inline constexpr std::uint32_t kScheduleStopOn = 0x1043;
inline constexpr std::uint32_t kScheduleStop = 0x1044;
inline constexpr std::uint32_t kWhenQueueDone = 0x1045;
inline constexpr std::uint32_t kFirstProfileName = 101;  // name i is under 101 + i
}  // namespace setting_id

// Codes the preferences window's gadgets send to settingChanged with the new value.
enum class SettingCode : std::uint32_t {
  clipboardSupport = 0x6EDA0050,
  clipboardPattern = 0x6EDA0051,
  removeSuccessful = 0x6EDA0052,
  runAfterSuccess = 0x6EDA0053,
  successCommand = 0x6EDA0054,
  runAfterFailure = 0x6EDA0055,
  failureCommand = 0x6EDA0056,
  checkForUpdates = 0x6EDA0057,
  simultaneousDownloads = 0x6EDA0058,
  updateFrequency = 0x6EDA0060,
  speedometerPen = 0x6EDA0061,
  speedometerBackground = 0x6EDA0062,
  toolbarAppearance = 0x6EDA0063,
  cutLongStrings = 0x6EDA0064,
  toolbarBorderless = 0x6EDA0065,
  toolbarRaised = 0x6EDA0066,
  hideFileName = 0x6EDA0067,
  hideGauge = 0x6EDA0068,
  hideSpeedometer = 0x6EDA0069,
  hideInfo = 0x6EDA0070,
  desktopNotifications = 0x6EDA0101,
  askBeforeQuit = 0x6EDA0110,
  askBeforeDelete = 0x6EDA0111,
  queueRetries = 0x6EDA0120,
  queueRetryCount = 0x6EDA0121,
  startQueueAtStartup = 0x6EDA0122,
  speedLimitOn = 0x6EDA0130,
  speedLimit = 0x6EDA0131,
  closeToTray = 0x6EDA0132,
  scheduleOn = 0x6EDA0140,
  scheduleDays = 0x6EDA0141,
  scheduleStart = 0x6EDA0142,
  scheduleStopOn = 0x6EDA0143,
  scheduleStop = 0x6EDA0144,
  whenQueueDone = 0x6EDA0145,
};

// Green curve on black: RGB with 32-bit components.
inline constexpr std::string_view kDefaultSpeedometerPen = "r00010001,ffffffff,00000000";
inline constexpr std::string_view kDefaultSpeedometerBackground = "r00000000,00000000,00000000";
// What the "Default" button of the clipboard page puts into the pattern field.
inline constexpr std::string_view kDefaultClipboardPattern =
  "(http|ftp)#?(.lha|.lzx|.zip|.tgz|.gz|.bz2|.rar|.iso|.ace)";
// The pattern of a first start: today's archives, packages and documents too.
inline constexpr std::string_view kFirstRunClipboardPattern =
  "(http|ftp)#?(.lha|.lzx|.zip|.tgz|.gz|.bz2|.rar|.iso|.ace|.xz|.7z|.zst|.deb|.rpm|.AppImage|.dmg|.exe|.msi|.pdf)";

inline constexpr std::int32_t kMaxUpdateFrequency = 20;  // tenths of a second

inline constexpr std::int32_t kMaxSimultaneousDownloads = 20;
inline constexpr std::int32_t kMaxQueueRetries = 10;
inline constexpr std::int32_t kMaxSpeedLimit = 1024 * 1024;  // KiB a second
// The queue's N from the stored value: 1..20 (the initial 0 reads as 1).
[[nodiscard]] constexpr std::int32_t simultaneousLimit(std::int32_t stored) {
  return stored < 1 ? 1 : stored > kMaxSimultaneousDownloads ? kMaxSimultaneousDownloads : stored;
}

enum class ToolbarAppearance : std::int32_t { imagesAndText = 0, images = 1, text = 2 };

// Every integer is 32-bit signed as stored. A text that is empty counts as "none":
// it is not written to the file, and an empty stored text never replaces one.
struct ProgramSettings {
  std::int32_t clipboardSupport = 0;
  std::string clipboardPattern;
  std::int32_t removeSuccessful = 0;
  std::int32_t runAfterSuccess = 0;
  std::string successCommand;
  std::int32_t runAfterFailure = 0;
  std::string failureCommand;
  std::int32_t checkForUpdates = 0;
  std::int32_t simultaneousDownloads = 0;  // the queue's N (1..20; 0 reads as 1)
  std::int32_t updateFrequency = 0;        // tenths of a second; 0 = "real time"
  std::int32_t cutLongStrings = 0;
  std::string speedometerPen{kDefaultSpeedometerPen};
  std::string speedometerBackground{kDefaultSpeedometerBackground};
  std::int32_t toolbarAppearance = 0;  // a ToolbarAppearance value
  std::int32_t toolbarBorderless = 0;
  std::int32_t toolbarRaised = 0;
  std::int32_t hideFileName = 0;
  std::int32_t hideGauge = 0;
  std::int32_t hideSpeedometer = 0;
  std::int32_t hideInfo = 0;
  std::int32_t desktopNotifications = 1;  // a notification when a download ends
  // Quit while downloads run asks first.
  std::int32_t askBeforeQuit = 1;
  // Delete of an unfinished download asks whether its partial file goes too; off: it stays.
  std::int32_t askBeforeDelete = 1;
  // The main window's place and size as last left; width 0: none stored yet.
  std::int32_t windowX = 0;
  std::int32_t windowY = 0;
  std::int32_t windowWidth = 0;
  std::int32_t windowHeight = 0;
  std::int32_t windowMaximized = 0;
  // The queue: retries after network failures, how many, and a start with the program.
  std::int32_t queueRetries = 0;
  std::int32_t queueRetryCount = 3;
  std::int32_t startQueueAtStartup = 0;
  // All downloads together at most speedLimit KiB a second while speedLimitOn.
  std::int32_t speedLimitOn = 0;
  std::int32_t speedLimit = 1024;
  std::int32_t closeToTray = 0;
  // The queue's schedule (queue/queue_schedule.h): every day from 01:00 to 07:00 once on.
  std::int32_t scheduleOn = 0;
  std::int32_t scheduleDays = 0x7f;
  std::int32_t scheduleStart = 60;
  std::int32_t scheduleStopOn = 0;
  std::int32_t scheduleStop = 7 * 60;
  std::int32_t whenQueueDone = 0;  // a WhenQueueDone value

  friend bool operator==(const ProgramSettings&, const ProgramSettings&) = default;
};

// The profile names in list order. Downloads refer to a profile by its name and by
// its index here. A slot may be empty when the stored file lacked that name.
class ProfileNameTable {
 public:
  static constexpr std::size_t kMaxNames = 199;  // 200 slots, the last always empty

  [[nodiscard]] std::size_t size() const { return m_names.size(); }
  // No usable profile: no name at all, or the first slot is empty.
  [[nodiscard]] bool empty() const { return m_names.empty() || m_names.front().empty(); }
  // The name at index; "" for an empty slot or an index past the end.
  [[nodiscard]] const std::string& at(std::size_t index) const {
    static const std::string kNone;
    return index < m_names.size() ? m_names[index] : kNone;
  }
  // Position of the first name equal to name (case-sensitive); -1 when there is none.
  [[nodiscard]] int indexOf(std::string_view name) const {
    for (std::size_t i = 0; i < m_names.size(); ++i) {
      if (!m_names[i].empty() && m_names[i] == name) return static_cast<int>(i);
    }
    return -1;
  }
  [[nodiscard]] const std::vector<std::string>& names() const { return m_names; }

  void clear() { m_names.clear(); }
  // Appends a slot (possibly empty); returns false when the table is full.
  bool append(std::string name) {
    if (m_names.size() >= kMaxNames) return false;
    m_names.push_back(std::move(name));
    return true;
  }
  // Replaces the whole table; names past kMaxNames are dropped.
  void assign(std::vector<std::string> names) {
    if (names.size() > kMaxNames) names.resize(kMaxNames);
    m_names = std::move(names);
  }

  friend bool operator==(const ProfileNameTable&, const ProfileNameTable&) = default;

 private:
  std::vector<std::string> m_names;
};

// What a preferences gadget sends: a checkmark, slider or cycle value, or a text.
using SettingValue = std::variant<std::int32_t, std::string>;

// Stores a gadget's new value in the field of its code. A value of the wrong kind
// or an unknown code changes nothing.
void settingChanged(ProgramSettings& settings, SettingCode code, const SettingValue& value);

}  // namespace pullvex
