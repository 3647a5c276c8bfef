// SPDX-License-Identifier: GPL-3.0-or-later
// A text field with a button that opens the file chooser (or the directory chooser)
// and puts the chosen path into the field.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

class QToolButton;

namespace pullvex {

class PathField : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { file, directory };
  PathField(Kind kind, const QString& chooserTitle, QWidget* parent = nullptr);

  [[nodiscard]] QLineEdit* edit() const { return m_edit; }
  [[nodiscard]] QString text() const { return m_edit->text(); }
  void setText(const QString& text) { m_edit->setText(text); }

 signals:
  void textChanged(const QString& text);

 private:
  void choose();

  Kind m_kind;
  QString m_title;
  QLineEdit* m_edit;
  QToolButton* m_button;
};

}  // namespace pullvex
