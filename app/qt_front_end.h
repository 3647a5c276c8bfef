// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side of the frame: the application object with its windows, and Qt's event
// loop multiplexing the windows, the watched fds (report port, signal pipe, ended
// workers, later the scripting port) and the two timers. Only the program and its Qt
// tests link this; the frame's logic stays in the Qt-free Program.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QObject>
#include <QTimer>

#include "engine/engine_views.h"
#include "app/program.h"

class QSocketNotifier;
class QTranslator;

namespace pullvex {

class ApplicationViews;
class MainWindowQueueView;
class ErrorWindows;
class MainWindow;
class UrlDialogs;

// Routes a std::bad_alloc out of any event handler to the fatal exit instead of
// letting it unwind through Qt, and knows when the user's input to a window is being
// handled.
class PullvexApplication : public QApplication {
 public:
  PullvexApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  void setProgram(Program* program) { m_program = program; }
  // True while a key, click, shortcut or context menu of one of Pullvex's windows is
  // being handled in the current event loop (not in a nested loop it opened): what
  // changes the clipboard now, Pullvex changes itself.
  [[nodiscard]] bool handlingUserInput() const;

 private:
  Program* m_program = nullptr;
  std::vector<int> m_inputLoopLevels;  // one per user input being handled
};

// A clipboard change that Pullvex made itself (a copy in one of its windows): the
// clipboard monitor leaves it alone.
[[nodiscard]] bool clipboardChangedByPullvex();

class QtFrontEnd final : public QObject, public ProgramFrontEnd {
 public:
  // argc and argv must outlive the front end (QApplication keeps them).
  QtFrontEnd(int& argc, char** argv);
  ~QtFrontEnd() override;

  std::optional<WindowSet> createApplication(Program& program) override;
  void watchFd(int fd, std::function<void()> onReadable) override;
  void applySettings(const ProgramSettings& settings) override;
  void applyLayout(const ProgramSettings& settings, std::span<const iff::IffChunk> chunks) override;
  [[nodiscard]] std::vector<iff::IffChunk> currentLayout(ProgramSettings& settings) override;
  void startRefreshTimer(std::chrono::microseconds delay) override;
  void stopRefreshTimer() override;
  void startSecondTimer() override;
  void stopSecondTimer() override;
  void openMainWindow() override;
  void closeMainWindow() override;
  void raiseMainWindow(const std::string& activationToken) override;
  void offerSuspend() override;
  void quitLoop() override;
  void stopWatching() override;
  void disposeApplication() override;

  // Runs Qt's loop until quitLoop.
  int exec();

  [[nodiscard]] PullvexApplication* application() const { return m_app.get(); }
  // Every window; null before createApplication and after disposeApplication.
  [[nodiscard]] ApplicationViews* views() const { return m_views.get(); }
  [[nodiscard]] MainWindow* mainWindow() const;
  [[nodiscard]] UrlDialogs* urlDialogs() const;

 private:
  void wireCommands(Program& program);
  void loadQtTranslations(const std::string& language);

  int& m_argc;
  char** m_argv;
  std::unique_ptr<PullvexApplication> m_app;
  std::unique_ptr<QTranslator> m_qtTranslator;
  std::unique_ptr<ApplicationViews> m_views;
  std::unique_ptr<MainWindowQueueView> m_queueView;
  std::vector<std::unique_ptr<QSocketNotifier>> m_notifiers;
  std::unique_ptr<QTimer> m_refreshTimer;
  std::unique_ptr<QTimer> m_secondTimer;
  Program* m_program = nullptr;
};

}  // namespace pullvex
