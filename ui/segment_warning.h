// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include "engine/engine_views.h"

namespace pullvex {

class MessageTable;

// The modal "Segment warning" with its one "_OK" button.
class SegmentWarningDialog final : public SegmentWarningRequester {
 public:
  SegmentWarningDialog(const MessageTable& messages, QWidget* parent = nullptr);
  void showSegmentWarning() override;
  void setParentWindow(QWidget* parent) { m_parent = parent; }

 private:
  const MessageTable& m_messages;
  QPointer<QWidget> m_parent;
};

}  // namespace pullvex
