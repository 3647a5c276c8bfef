// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/schedule_group.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/message_ids.h"
#include "core/message_table.h"
#include "ui/ui_text.h"

namespace pullvex {
namespace {

// Shows the queue's schedule in gadgets and reports each change as a setting code with its new
// value. Times travel as minutes of the day, and the days as one number with a bit for each box.
// setFromSettings must come before connectGadgets, since filling connected gadgets would send the
// loaded values out as changes. Greying out is wired separately in the constructor, so it works
// without a receiver.
QTime timeOfMinute(std::int32_t minute) {
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again: -30 becomes 1410, or 23:30, and 1500 becomes 60, or 01:00.
  const int inDay = ((minute % (24 * 60)) + 24 * 60) % (24 * 60);
  return QTime(inDay / 60, inDay % 60);
}

std::int32_t minuteOfTime(QTime time) { return time.hour() * 60 + time.minute(); }

QTimeEdit* timeField(QWidget* parent, const char* name) {
  auto* field = new QTimeEdit(parent);
  field->setObjectName(QLatin1String(name));
  field->setDisplayFormat(QStringLiteral("HH:mm"));
  return field;
}

}  // namespace

ScheduleGroup::ScheduleGroup(const MessageTable& messages, QWidget* parent)
    : QGroupBox(messageText(messages, msg::desktopSchedule), parent) {
  setObjectName(QStringLiteral("scheduleGroup"));
  auto* layout = new QVBoxLayout(this);
  m_on = new QCheckBox(messageText(messages, msg::startStopQueueSchedule), this);
  m_on->setObjectName(QStringLiteral("scheduleOn"));
  m_on->setToolTip(messageText(messages, msg::queueStartsStartTime));
  layout->addWidget(m_on);

  auto* form = new QFormLayout;
  auto* days = new QWidget(this);
  auto* daysLayout = new QHBoxLayout(days);
  daysLayout->setContentsMargins(0, 0, 0, 0);
  for (std::size_t day = 0; day < m_days.size(); ++day) {
    // The seven day messages must have consecutive ids from desktopMon on; the same index is the
    // day's bit in scheduleDays.
    m_days[day] = new QCheckBox(messageText(messages, msg::desktopMon + static_cast<int>(day)), days);
    m_days[day]->setObjectName(QStringLiteral("scheduleDay%1").arg(day));
    daysLayout->addWidget(m_days[day]);
  }
  daysLayout->addStretch(1);
  form->addRow(messageText(messages, msg::desktopDays), days);
  m_start = timeField(this, "scheduleStart");
  form->addRow(messageText(messages, msg::desktopStartQueue), m_start);
  m_stopOn = new QCheckBox(messageText(messages, msg::desktopStopQueue), this);
  m_stopOn->setObjectName(QStringLiteral("scheduleStopOn"));
  m_stop = timeField(this, "scheduleStop");
  form->addRow(m_stopOn, m_stop);
  m_whenDone = new QComboBox(this);
  m_whenDone->setObjectName(QStringLiteral("whenQueueDone"));
  // The position in this list is the stored value of whenQueueDone, so reordering the entries
  // would change what saved settings mean.
  for (const int id : {msg::doNothing, msg::quitPullvex, msg::suspendMachine})
    m_whenDone->addItem(messageText(messages, id));
  form->addRow(messageText(messages, msg::whenQueueDone), m_whenDone);
  layout->addLayout(form);
  layout->addStretch(1);
  connect(m_on, &QCheckBox::toggled, this, [this] { enableFields(); });
  connect(m_stopOn, &QCheckBox::toggled, this, [this] { enableFields(); });
}

void ScheduleGroup::setFromSettings(const ProgramSettings& s) {
  m_on->setChecked(s.scheduleOn != 0);
  // Bit 0 is the first box: a value of 31 (1 + 2 + 4 + 8 + 16) checks the first five.
  for (std::size_t day = 0; day < m_days.size(); ++day) m_days[day]->setChecked(((s.scheduleDays >> day) & 1) != 0);
  m_start->setTime(timeOfMinute(s.scheduleStart));
  m_stopOn->setChecked(s.scheduleStopOn != 0);
  m_stop->setTime(timeOfMinute(s.scheduleStop));
  // A stored value outside the three entries goes to the nearest one, so 5 selects index 2.
  m_whenDone->setCurrentIndex(std::clamp(s.whenQueueDone, 0, 2));
  // toggled fires only on a change of state. With the schedule off in a new group, nothing would
  // fire and the fields would stay enabled without this call.
  enableFields();
}

void ScheduleGroup::connectGadgets(Changed changed) {
  // The callback is captured by value because the connections outlive this call; an empty one is
  // skipped.
  const auto send = [changed](SettingCode code, std::int32_t value) {
    if (changed) changed(code, value);
  };
  connect(m_on, &QCheckBox::toggled, this, [send](bool on) { send(SettingCode::scheduleOn, on ? 1 : 0); });
  for (QCheckBox* day : m_days) {
    connect(day, &QCheckBox::toggled, this, [this, send] {
      // Any day's change sends the whole set, rebuilt from all boxes: the first and third checked
      // give 1 + 4 = 5.
      std::int32_t days = 0;
      for (std::size_t i = 0; i < m_days.size(); ++i)
        if (m_days[i]->isChecked()) days |= 1 << i;
      send(SettingCode::scheduleDays, days);
    });
  }
  connect(m_start, &QTimeEdit::timeChanged, this,
          [send](QTime time) { send(SettingCode::scheduleStart, minuteOfTime(time)); });
  connect(m_stopOn, &QCheckBox::toggled, this, [send](bool on) { send(SettingCode::scheduleStopOn, on ? 1 : 0); });
  connect(m_stop, &QTimeEdit::timeChanged, this,
          [send](QTime time) { send(SettingCode::scheduleStop, minuteOfTime(time)); });
  connect(m_whenDone, &QComboBox::currentIndexChanged, this,
          [send](int index) { send(SettingCode::whenQueueDone, index); });
}

void ScheduleGroup::enableFields() {
  const bool on = m_on->isChecked();
  for (QCheckBox* day : m_days) day->setEnabled(on);
  m_start->setEnabled(on);
  m_stopOn->setEnabled(on);
  // The stop time needs both switches: the schedule itself and its own check box.
  m_stop->setEnabled(on && m_stopOn->isChecked());
  m_whenDone->setEnabled(on);
}

}  // namespace pullvex
