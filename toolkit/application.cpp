#include "toolkit/application.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "system/ascii.h"
#include "system/exception.h"
#include "system/session_bus.h"

namespace platform {

void MessageBoxReporter::ShowError(const std::string& caption, const std::string& text,
                                   const std::string&) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::Ok);
  box.exec();
}

namespace {

constexpr const char* kPlatformVariable = "QT_QPA_PLATFORM";
constexpr const char* kHeadlessPlatform = "offscreen";

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

DisplayChoice SessionDisplay() {
  if (IsSet(kPlatformVariable)) return DisplayChoice::kGiven;
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return DisplayChoice::kSession;
  return DisplayChoice::kHeadless;
}

std::string ApplicationTitle(const std::string& program_path) {
  std::string name = program_path.substr(program_path.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  if (name.empty()) return name;
  return name.front() + AsciiLowered(name.substr(1));
}

std::string WithFullStop(const std::string& message) {
  if (message.empty() || message.back() == '.') return message;
  return message + ".";
}

TForm::TForm(QWidget* parent) : QWidget(parent) {}

void TForm::FormCreate(QObject*) {}

int TForm::ShowModal() {
  modal_result_ = mrNone;
  in_modal_loop_ = true;
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  TApplication* application = TApplication::Instance();
  while (modal_result_ == mrNone && !application->Terminated()) {
    // Close() leaves this loop once it has set the modal result; so does the end of
    // the application, whose quit leaves every running loop.
    QEventLoop loop;
    QObject::connect(application, &TApplication::terminating, &loop, &QEventLoop::quit);
    modal_loop_ = &loop;
    loop.exec();
    modal_loop_ = nullptr;
  }
  in_modal_loop_ = false;
  hide();
  setWindowModality(Qt::NonModal);
  const int result = modal_result_ == mrNone ? mrCancel : modal_result_;
  modal_result_ = mrNone;
  return result;
}

void TForm::Close() {
  if (in_modal_loop_) {
    modal_result_ = mrCancel;
    if (modal_loop_ != nullptr) modal_loop_->quit();
    return;
  }
  close();
}

void TForm::showEvent(QShowEvent* event) {
  if (screen_center_ && !shown_before_) {
    if (const QScreen* screen = this->screen(); screen != nullptr) {
      const QRect area = screen->geometry();
      const QSize outer = frameGeometry().size();
      move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
           area.y() + std::max(0, (area.height() - outer.height()) / 2));
    }
  }
  shown_before_ = true;
  QWidget::showEvent(event);
}

void TForm::closeEvent(QCloseEvent* event) {
  if (in_modal_loop_) {
    // Closing a modal window only sets its modal result; the modal loop hides it.
    event->ignore();
    Close();
    return;
  }
  QWidget::closeEvent(event);
}

namespace {

// The arguments exactly as the system passed them, kept before the toolkit takes out
// the options it knows.
std::vector<std::string>& KeptArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

// Chooses the toolkit's platform for the application about to be made, with the
// headless one as the last resort, and puts the environment back once it is made: the
// choice is read only at creation, and programs started later inherit the session's.
class PlatformChoice {
 public:
  PlatformChoice() : choice_(SessionDisplay()) {
    if (choice_ == DisplayChoice::kGiven) return;
    std::string platforms = kHeadlessPlatform;
    if (choice_ == DisplayChoice::kSession) {
      // Only what the session names: without DISPLAY the X11 platform can only fail, and
      // would say so on standard error.
      platforms = std::string(IsSet("WAYLAND_DISPLAY") ? "wayland;" : "") +
                  (IsSet("DISPLAY") ? "xcb;" : "") + platforms;
    }
    setenv(kPlatformVariable, platforms.c_str(), 1);
  }
  ~PlatformChoice() {
    if (choice_ != DisplayChoice::kGiven) unsetenv(kPlatformVariable);
  }
  DisplayChoice Choice() const { return choice_; }

 private:
  DisplayChoice choice_;
};

// Qt's notice that the session has no runtime folder says nothing to a user of the
// unattended mode (a timer or a remote shell has none). What Qt warns of while the
// application is made, which is of the platforms it tries, is held back: once one of them reaches a
// display, the failures of those tried before it mean nothing to the user; when none does, they are
// passed on, except a missing Wayland plugin, which is said in one line of our own. Every
// other message passes.
QtMessageHandler& NextMessageHandler() {
  static QtMessageHandler next = nullptr;
  return next;
}

std::atomic<bool> making_application{false};
std::atomic<bool> wayland_plugin_missing{false};

// The context's strings are Qt's own static texts, so they outlive the message.
struct HeldMessage {
  QtMsgType type;
  const char* file;
  int line;
  const char* function;
  const char* category;
  QString text;
};

std::mutex held_mutex;
std::vector<HeldMessage>& HeldMessages() {
  static std::vector<HeldMessage> held;
  return held;
}

// Passes the held messages on, or drops them.
void ReleaseHeldMessages(bool pass) {
  std::vector<HeldMessage> held;
  {
    const std::lock_guard<std::mutex> lock(held_mutex);
    held.swap(HeldMessages());
  }
  if (!pass) return;
  for (const HeldMessage& message : held) {
    const QMessageLogContext context(message.file, message.line, message.function,
                                     message.category);
    NextMessageHandler()(message.type, context, message.text);
  }
}

void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
  if (making_application &&
      message.startsWith("Could not find the Qt platform plugin \"wayland\"")) {
    wayland_plugin_missing = true;
    return;
  }
  if (making_application && type != QtDebugMsg && type != QtFatalMsg) {
    const std::lock_guard<std::mutex> lock(held_mutex);
    HeldMessages().push_back(
        {type, context.file, context.line, context.function, context.category, message});
    return;
  }
  // A platform that was asked for by name and fails ends the process: what led to it first.
  if (type == QtFatalMsg) ReleaseHeldMessages(true);
  NextMessageHandler()(type, context, message);
}

// Qt's accessibility bridge asks for the session bus as soon as the event loop runs. Where
// the session names none, the D-Bus library starts one on its own (its X11 autolaunch),
// which outlives the program; and without a session bus there is no accessibility bus to
// find either. So then the bridge, and the programs we start, are given no accessibility
// bus, and only what sets the wallpaper through the session bus looks for one.
void KeepAccessibilityOffAStartedBus() {
  if (IsSet("AT_SPI_BUS_ADDRESS") || SessionNamesABus()) return;
  setenv("AT_SPI_BUS_ADDRESS", "unix:path=/dev/null/no-accessibility-bus", 1);
}

PlatformChoice*& PendingChoice() {
  static PlatformChoice* choice = nullptr;
  return choice;
}

int& KeepArguments(int& argc, char** argv) {
  KeptArguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (NextMessageHandler() == nullptr)
    NextMessageHandler() = qInstallMessageHandler(FilterMessages);
  KeepAccessibilityOffAStartedBus();
  PendingChoice() = new PlatformChoice();
  wayland_plugin_missing = false;
  making_application = true;
  return argc;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(KeepArguments(argc, argv), argv),
      title_(ApplicationTitle(argc > 0 ? argv[0] : "")),
      reporter_(std::make_unique<MessageBoxReporter>()) {
  arguments_ = std::move(KeptArguments());
  const std::unique_ptr<PlatformChoice> choice(std::exchange(PendingChoice(), nullptr));
  making_application = false;
  headless_ = choice->Choice() != DisplayChoice::kGiven && platformName() == kHeadlessPlatform;
  missing_wayland_plugin_ = headless_ && wayland_plugin_missing;
  ReleaseHeldMessages(headless_ && !missing_wayland_plugin_);
  setApplicationName(QString::fromStdString(title_));
  // The windows are designed in "MS Sans Serif"; where it is missing, faces of the same
  // metrics stand in before the generic sans serif, so that captions fit their boxes.
  QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "Arimo", "Nimbus Sans"});
}

TApplication::~TApplication() { ReleaseWindows(); }

TApplication* TApplication::Instance() {
  return static_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::SetErrorReporter(std::unique_ptr<ErrorReporter> reporter) {
  reporter_ = reporter ? std::move(reporter) : std::make_unique<MessageBoxReporter>();
}

void TApplication::ShowException(const std::exception& error) {
  reporter_->ShowError(title_, WithFullStop(error.what()), SubjectOf(error));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("Unknown error"));
  }
  return false;
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Terminate() {
  SetTerminated();
  QCoreApplication::exit(0);
}

int TApplication::Run(QWidget* main_window) {
  if (terminated_) return 0;
  main_window->show();
  return exec();
}

bool TApplication::event(QEvent* event) {
  // Closing the main window ends in a quit event; it sets the terminate flag before
  // the loops are left, so a wait in progress ends at its next pass.
  if (event->type() == QEvent::Quit) SetTerminated();
  return QApplication::event(event);
}

void TApplication::SetTerminated() {
  if (terminated_) return;
  terminated_ = true;
  emit terminating();
}

void TApplication::Adopt(QWidget* window) { owned_windows_.push_back(window); }

void TApplication::ReleaseWindows() {
  std::vector<QPointer<QWidget>> windows;
  windows.swap(owned_windows_);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) delete it->data();
}

void TApplication::Halt(int exit_code) {
  ReleaseWindows();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Nothing of the program runs after this: no unwinding through the callers.
  ::_exit(exit_code);
}

}  // namespace platform
