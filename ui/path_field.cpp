// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/path_field.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace pullvex {

// Puts a line edit and a chooser button side by side. The edit alone holds the path, so typed, set
// and chosen paths all leave through the same textChanged signal. choose starts from the current
// text and writes back only when the user accepts.
PathField::PathField(Kind kind, const QString& chooserTitle, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_title(chooserTitle), m_edit(new QLineEdit(this)),
      m_button(new QToolButton(this)) {
  m_button->setIcon(style()->standardIcon(kind == Kind::file ? QStyle::SP_FileIcon : QStyle::SP_DirIcon));
  m_button->setToolTip(chooserTitle);
  m_button->setFocusPolicy(Qt::TabFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(m_edit, 1);
  layout->addWidget(m_button);
  setFocusProxy(m_edit);
  connect(m_button, &QToolButton::clicked, this, &PathField::choose);
  connect(m_edit, &QLineEdit::textChanged, this, &PathField::textChanged);
}

void PathField::choose() {
  // Non-blocking: the chooser is a window of its own and fills the field when accepted.
  auto* chooser = new QFileDialog(window(), m_title);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  chooser->setFileMode(m_kind == Kind::file ? QFileDialog::AnyFile : QFileDialog::Directory);
  if (m_kind == Kind::directory) chooser->setOption(QFileDialog::ShowDirsOnly, true);
  const QFileInfo current(m_edit->text());
  if (!m_edit->text().isEmpty()) {
    // A directory is opened itself; for another path selectFile opens its parent with the name
    // filled in. An empty field leaves the chooser at its own start.
    if (current.isDir())
      chooser->setDirectory(current.absoluteFilePath());
    else
      chooser->selectFile(current.absoluteFilePath());
  }
  // With this as context, the connection ends with the field, should it go before the chooser.
  connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) { m_edit->setText(path); });
  chooser->setWindowModality(Qt::WindowModal);
  chooser->open();
}

}  // namespace pullvex
