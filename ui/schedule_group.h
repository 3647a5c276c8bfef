// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences page of the queue's schedule: on/off, the days, the start time, an
// optional stop time, and what follows the end of the queue. Each change goes out as
// the setting's code and its new value, as the other pages' gadgets send theirs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QGroupBox>

#include "core/program_settings.h"

class QCheckBox;
class QComboBox;
class QTimeEdit;

namespace pullvex {

class MessageTable;

class ScheduleGroup final : public QGroupBox {
 public:
  using Changed = std::function<void(SettingCode code, std::int32_t value)>;
  ScheduleGroup(const MessageTable& messages, QWidget* parent = nullptr);

  // Sets the gadgets (sends nothing).
  void setFromSettings(const ProgramSettings& settings);
  // Sends every later change; call once, after setFromSettings.
  void connectGadgets(Changed changed);

 private:
  void enableFields();

  QCheckBox* m_on = nullptr;
  std::array<QCheckBox*, 7> m_days{};
  QTimeEdit* m_start = nullptr;
  QCheckBox* m_stopOn = nullptr;
  QTimeEdit* m_stop = nullptr;
  QComboBox* m_whenDone = nullptr;
};

}  // namespace pullvex
