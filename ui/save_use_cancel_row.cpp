// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/save_use_cancel_row.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

#include "ui/ui_text.h"

namespace pullvex {

// Builds the separator and the button row but places neither: the caller must add both bar and
// buttons to its own layout. Each click runs the matching callback, with store shared by two
// buttons through a flag.
SaveUseCancelRow makeSaveUseCancelRow(QWidget* window, const QString& saveText, const QString& useText,
                                      const QString& cancelText, std::function<void(bool permanent)> store,
                                      std::function<void()> cancel) {
  SaveUseCancelRow row;
  row.bar = new QFrame(window);
  row.bar->setFrameShape(QFrame::HLine);
  row.bar->setFrameShadow(QFrame::Sunken);
  auto* save = new QPushButton(withShortcut(saveText, QLatin1Char('s')), window);
  auto* use = new QPushButton(withShortcut(useText, QLatin1Char('u')), window);
  auto* cancelButton = new QPushButton(withShortcut(cancelText, QLatin1Char('c')), window);
  for (QPushButton* button : {save, use, cancelButton}) button->setAutoDefault(false);
  // Using window as the context object ends these connections when it is destroyed, so the
  // callbacks cannot run after that. Each of the two lambdas keeps its own copy of store.
  QObject::connect(save, &QPushButton::clicked, window, [store] { store(true); });
  QObject::connect(use, &QPushButton::clicked, window, [store] { store(false); });
  QObject::connect(cancelButton, &QPushButton::clicked, window, [cancel = std::move(cancel)] { cancel(); });
  row.buttons = new QHBoxLayout;
  row.buttons->addWidget(save);
  row.buttons->addStretch(1);
  row.buttons->addWidget(use);
  row.buttons->addStretch(1);
  row.buttons->addWidget(cancelButton);
  return row;
}

}  // namespace pullvex
