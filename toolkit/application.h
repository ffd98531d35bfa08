#pragma once

// The application object that every window of the program lives under: the message
// loop and pump, the terminate flag, the error box for exceptions that end an event
// handler, window creation in a fixed order, and ending the process.
#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Shows an error to the user. The default is a message box; tests install a recorder,
// and the unattended mode one that writes to standard error. The subject is the file or
// folder that the error concerns, when its text does not name it (else empty).
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  virtual void ShowError(const std::string& caption, const std::string& text,
                         const std::string& subject) = 0;
};

// The error box: a message box with a stop icon and an OK button, showing the text alone.
class MessageBoxReporter : public ErrorReporter {
 public:
  void ShowError(const std::string& caption, const std::string& text,
                 const std::string& subject) override;
};

// The file name of the program without folder and extension, its first character as
// it stands and the others in lower case: "/usr/bin/RNDQVR.EXE" gives "Rndqvr".
std::string ApplicationTitle(const std::string& program_path);

// The message with a full stop after it, unless it is empty or already ends with one.
std::string WithFullStop(const std::string& message);

// Modal results of a window shown modally.
inline constexpr int mrNone = 0;
inline constexpr int mrCancel = 2;

// A window of the program. Its constructor only makes the object; LoadForm loads its
// form data (layout, captions, properties), and FormCreate is its creation handler.
class TForm : public QWidget {
 public:
  explicit TForm(QWidget* parent = nullptr);

  virtual void LoadForm() = 0;
  virtual void FormCreate(QObject* sender);

  // Shows the window modally: the program's other windows take no input until a
  // modal result is set, which closing the window does (with mrCancel). Then the window
  // is hidden and the result returned.
  int ShowModal();
  // Closes the window: while it is shown modally this only sets the modal result.
  void Close();
  int ModalResult() const { return modal_result_; }

  // Centres the window on the screen at its first showing; later showings leave it
  // where it was.
  void SetScreenCenter(bool centred) { screen_center_ = centred; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool screen_center_ = false;
  bool shown_before_ = false;
  bool in_modal_loop_ = false;
  int modal_result_ = mrNone;
  QEventLoop* modal_loop_ = nullptr;
};

// How the application reaches the screen.
enum class DisplayChoice {
  kGiven,     // the toolkit's platform was named explicitly (QT_QPA_PLATFORM)
  kSession,   // the session names a display (X11 or Wayland), which is tried first
  kHeadless,  // no display: windows exist but nothing is shown
};

// What the environment offers, before the application is made.
DisplayChoice SessionDisplay();

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // Without a display given or named by the session, the application runs headless;
  // a named display that cannot be opened also ends up headless, never in an abort.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  static TApplication* Instance();

  std::string Title() const { return title_; }
  // Whether the application ended up without a display to show windows on, although
  // none was asked for explicitly.
  bool Headless() const { return headless_; }
  // Whether it ended up so because the session is Wayland's and Qt's Wayland platform
  // plugin is not installed.
  bool MissingWaylandPlugin() const { return missing_wayland_plugin_; }
  // The arguments after the program's name, as started.
  const std::vector<std::string>& Arguments() const { return arguments_; }

  void SetErrorReporter(std::unique_ptr<ErrorReporter> reporter);
  ErrorReporter& Reporter() { return *reporter_; }

  // The handler convention: the exception's message, with its full stop, in the error
  // box captioned with the application title.
  void ShowException(const std::exception& error);

  // Last line of defence for exceptions thrown from event overrides; handlers bound
  // with ConnectHandler never let one reach Qt.
  bool notify(QObject* receiver, QEvent* event) override;

  // Dispatches every event waiting in the queue and returns when it is empty; never
  // waits for one.
  void ProcessMessages();
  // Set once the application has been asked to end (closing the main window).
  bool Terminated() const { return terminated_; }
  // Asks the application to end: sets the terminate flag and leaves the message loops.
  void Terminate();
  // The message loop: shows the main window and dispatches until asked to end.
  int Run(QWidget* main_window);

  // Ends the process at once with the exit code, after releasing the windows it owns.
  [[noreturn]] void Halt(int exit_code);

  // Takes a window into the application's ownership; released when the process ends.
  void Adopt(QWidget* window);

 signals:
  // Emitted when the terminate flag becomes set, so that waits can end at once.
  void terminating();

 protected:
  bool event(QEvent* event) override;

 private:
  void SetTerminated();
  void ReleaseWindows();

  std::string title_;
  std::unique_ptr<ErrorReporter> reporter_;
  // Guarded, so that a window deleted before the end (as tests and benchmarks do) is
  // not deleted again.
  std::vector<QPointer<QWidget>> owned_windows_;
  std::vector<std::string> arguments_;
  bool terminated_ = false;
  bool headless_ = false;
  bool missing_wayland_plugin_ = false;
};

// Runs an event handler the way the toolkit does: an exception ends the handler and is
// shown in the error box; the program goes on.
template <class Handler>
void RunHandler(Handler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& error) {
    TApplication::Instance()->ShowException(error);
  } catch (...) {
    TApplication::Instance()->ShowException(std::runtime_error("Unknown error"));
  }
}

// Binds a signal to a handler method `void Handler(QObject* sender)` of the receiver.
// The handler runs through RunHandler, so no exception ever unwinds through Qt.
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection ConnectHandler(Sender* sender, Signal signal, Receiver* receiver,
                                       void (Receiver::*handler)(QObject*)) {
  return QObject::connect(sender, signal, receiver, [sender, receiver, handler] {
    RunHandler([&] { (receiver->*handler)(sender); });
  });
}

// Creates a window in the toolkit's order: the object exists and `reference` is set to
// it, then its form data are loaded, then its creation handler runs. An error while the
// object is made or its form data are read releases the half-made window, sets the
// reference back to empty and passes on; an error from the creation handler is shown
// in the error box and creation completes.
template <class Form>
void CreateForm(Form*& reference) {
  reference = nullptr;
  try {
    reference = new Form();
    reference->LoadForm();
  } catch (...) {
    delete reference;
    reference = nullptr;
    throw;
  }
  TApplication::Instance()->Adopt(reference);
  Form* created = reference;
  RunHandler([created] { created->FormCreate(created); });
}

}  // namespace platform
