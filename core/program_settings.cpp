// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/program_settings.h"

namespace pullvex {

// Takes a changed value from a preferences gadget and writes it to one field of the settings the
// caller passed in. The variant is opened once at the top, the code then picks the field, and one
// of two small helpers copies the value if it is of that field's kind. Nothing is clamped or saved
// here: a 0 for simultaneousDownloads is stored as 0, and simultaneousLimit turns it into 1 when
// the value is read.
void settingChanged(ProgramSettings& s, SettingCode code, const SettingValue& value) {
  // get_if gives null for the kind the variant does not hold, so a number leaves text null and a
  // text leaves number null.
  const std::int32_t* number = std::get_if<std::int32_t>(&value);
  const std::string* text = std::get_if<std::string>(&value);
  auto setNumber = [&](std::int32_t& field) {
    // The null test keeps the old number when a text arrives under a numeric code.
    if (number) field = *number;
  };
  auto setText = [&](std::string& field) {
    // An empty text is still a text, so it clears the field.
    if (text) field = *text;
  };
  // There is no default branch: a code without a case falls through to the end and leaves the
  // settings as they were.
  switch (code) {
    case SettingCode::clipboardSupport:
      setNumber(s.clipboardSupport);
      break;
    case SettingCode::clipboardPattern:
      setText(s.clipboardPattern);
      break;
    case SettingCode::removeSuccessful:
      setNumber(s.removeSuccessful);
      break;
    case SettingCode::runAfterSuccess:
      setNumber(s.runAfterSuccess);
      break;
    case SettingCode::successCommand:
      setText(s.successCommand);
      break;
    case SettingCode::runAfterFailure:
      setNumber(s.runAfterFailure);
      break;
    case SettingCode::failureCommand:
      setText(s.failureCommand);
      break;
    case SettingCode::checkForUpdates:
      setNumber(s.checkForUpdates);
      break;
    case SettingCode::simultaneousDownloads:
      setNumber(s.simultaneousDownloads);
      break;
    case SettingCode::updateFrequency:
      setNumber(s.updateFrequency);
      break;
    case SettingCode::speedometerPen:
      setText(s.speedometerPen);
      break;
    case SettingCode::speedometerBackground:
      setText(s.speedometerBackground);
      break;
    case SettingCode::toolbarAppearance:
      setNumber(s.toolbarAppearance);
      break;
    case SettingCode::cutLongStrings:
      setNumber(s.cutLongStrings);
      break;
    case SettingCode::toolbarBorderless:
      setNumber(s.toolbarBorderless);
      break;
    case SettingCode::toolbarRaised:
      setNumber(s.toolbarRaised);
      break;
    case SettingCode::hideFileName:
      setNumber(s.hideFileName);
      break;
    case SettingCode::hideGauge:
      setNumber(s.hideGauge);
      break;
    case SettingCode::hideSpeedometer:
      setNumber(s.hideSpeedometer);
      break;
    case SettingCode::hideInfo:
      setNumber(s.hideInfo);
      break;
    case SettingCode::desktopNotifications:
      setNumber(s.desktopNotifications);
      break;
    case SettingCode::askBeforeQuit:
      setNumber(s.askBeforeQuit);
      break;
    case SettingCode::askBeforeDelete:
      setNumber(s.askBeforeDelete);
      break;
    case SettingCode::queueRetries:
      setNumber(s.queueRetries);
      break;
    case SettingCode::queueRetryCount:
      setNumber(s.queueRetryCount);
      break;
    case SettingCode::startQueueAtStartup:
      setNumber(s.startQueueAtStartup);
      break;
    case SettingCode::speedLimitOn:
      setNumber(s.speedLimitOn);
      break;
    case SettingCode::speedLimit:
      setNumber(s.speedLimit);
      break;
    case SettingCode::closeToTray:
      setNumber(s.closeToTray);
      break;
    case SettingCode::scheduleOn:
      setNumber(s.scheduleOn);
      break;
    case SettingCode::scheduleDays:
      // The days arrive as one whole mask that replaces the old one: 0x1f is Monday to Friday,
      // bits 0 to 4.
      setNumber(s.scheduleDays);
      break;
    case SettingCode::scheduleStart:
      setNumber(s.scheduleStart);
      break;
    case SettingCode::scheduleStopOn:
      setNumber(s.scheduleStopOn);
      break;
    case SettingCode::scheduleStop:
      setNumber(s.scheduleStop);
      break;
    case SettingCode::whenQueueDone:
      setNumber(s.whenQueueDone);
      break;
  }
}

}  // namespace pullvex
