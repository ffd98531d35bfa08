/*
 * Takes the program from its command line to its exit code. Requests for help or the version are
 * answered first, then the schedule words, and only after these is the application object made.
 * With arguments, the outcome of the run is ready once form1 has been created and decides whether
 * the program ends there; without them the window opens and the event loop runs. A reporter that
 * suits the mode is installed before the first form, and an exception that escapes the creation of
 * a form ends the program with the last resort text.
 */
#include "startup/startup.h"

#include <cxxabi.h>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>

#include "command_line/command_line.h"
#include "command_line/command_words.h"
#include "run/generation_run.h"
#include "run/trace.h"
#include "settings/config.h"
#include "startup/schedule_words.h"
#include "system/exception.h"
#include "system/termination_requests.h"
#include "toolkit/application.h"
#include "window/randqvr.h"
#include "window/readme.h"

namespace app {
namespace {

// The text stops in the middle of a sentence on purpose: RNDQVR appends the result of ReadmeFile()
// and a newline before printing it.
constexpr const char* kUsage =
    "usage: rndqvr [SEED | --restore | --favourite | --schedule WHEN | --every INTERVAL]\n"
    "Makes a new desktop wallpaper from a random texture.\n"
    "  rndqvr              the window: make textures one after another, set the one you\n"
    "                      like\n"
    "  rndqvr SEED         make the texture for SEED, set it as the wallpaper and exit,\n"
    "                      with no window; SEED is an integer (decimal, or $ and\n"
    "                      hexadecimal digits, within 32 bits) whose low 16 bits are the\n"
    "                      seed; 0 draws one from the clock. Only the first argument is\n"
    "                      used.\n"
    "  rndqvr --restore    set the last wallpaper of the history again (its seed)\n"
    "  rndqvr --favourite  set a favourite, drawn at random\n"
    "  rndqvr --schedule WHEN [new | favourite]\n"
    "                      change the wallpaper on its own, with a new texture or a\n"
    "                      random favourite: WHEN is never (or off), login, or an\n"
    "                      interval of whole minutes such as 30m, 1h or 1d; through a\n"
    "                      systemd user timer, or without one an autostart entry. Also\n"
    "                      in the window: \"Wallpaper settings\u2026\" (Ctrl+,)\n"
    "  rndqvr --every INTERVAL\n"
    "                      change the wallpaper now and every INTERVAL (90s, 15m, 1h,\n"
    "                      1d) until the display goes away or it is asked to end, with\n"
    "                      no window; one for each display\n"
    "  rndqvr --automatic  one change as the schedule makes it\n"
    "  rndqvr --help       show this text (also -h)\n"
    "  rndqvr --version    show the version\n"
    "Exit codes without the window: 0 the wallpaper is set, 1 no new picture was made,\n"
    "3 the picture was made but the wallpaper could not be set.\n"
    "The renderer folder is set in the window's Configuration dialog.\n"
    "Keys of the window:\n"
    "  G, Alt+G             Generate random (G alone while a button, the box or the seed\n"
    "                       chooser has the focus); S, Alt+S: Generate from seed\n"
    "  Tab, Shift+Tab       the next or the previous control; Space clicks it\n"
    "  Left, Right, Up, Down, Page Up, Page Down, Home, End\n"
    "                       on the seed chooser: the seed by 1, by 256, to 1 or 32767\n"
    "  Menu, Shift+F10      the preview's menu (also a right click on the preview)\n"
    "  W                    Set as wallpaper      Ctrl+S  Save picture as...\n"
    "  Ctrl+C               Copy seed             Ctrl+D  Mark as favourite\n"
    "  Alt+Left, Alt+Right  Back, Forward         Ctrl+B  Gallery...\n"
    "  Ctrl+, (comma)       Wallpaper settings...\n"
    "Keys of the gallery (those down to Escape on its thumbnails):\n"
    "  arrows               the frame to the next thumbnail\n"
    "  Page Up, Page Down   the page before or after (also the wheel)\n"
    "  Home, End            the first or the last seed\n"
    "  Enter                make the texture in the frame\n"
    "  Ctrl+D               mark it as a favourite, or take the mark away\n"
    "  0 to 9               type a seed, then Enter to show its page\n"
    "  Escape               close the gallery\n"
    "  Alt+A, Alt+H, Alt+F  the views All seeds, History, Favourites\n"
    "  Alt+P, Alt+N, Alt+R, Alt+G  Previous page, Next page, Random page, Go\n"
    "More in rndqvr(1) and in ";

// RNDQVR_VERSION has to be a string literal, because it is joined to its neighbours at compile
// time.
constexpr const char* kVersion = "rndqvr " RNDQVR_VERSION "\n";

// Help and the version go to standard output; a failure to write them is no success.
int PrintInformation(const std::string& text) {
  // Both calls are checked because stdout may be buffered: on a full disk fputs can succeed and
  // only the flush fail.
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fputs("rndqvr: cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}

constexpr const char* kNoDisplay =
    "rndqvr: no display to show the window on; to make a new wallpaper unattended, run: "
    "rndqvr SEED\n";
constexpr const char* kNoWaylandPlugin =
    "rndqvr: no Qt platform plugin for this Wayland display; install qt6-wayland\n";

// The program's own exceptions name themselves. For others the name comes from the dynamic type,
// so a std::runtime_error passed as std::exception still gives "std::runtime_error". If demangling
// fails, the mangled name is returned instead.
std::string ClassNameOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const platform::Exception*>(&error)) return own->ClassName();
  int status = 0;
  // __cxa_demangle returns memory from malloc, so the pointer must release it with std::free and
  // not with delete.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : typeid(error).name();
}

// The trace line of an error. The one that refuses an argument written as an option that
// the program does not know, such as -v, points to the usage (the box says what the
// window always said).
std::string ErrorLine(const std::string& text, const std::string& subject,
                      const std::string& unknown_option) {
  std::string line = TraceText(text, subject);
  // rfind from position 0 tests whether the text begins with the quoted option. When it begins
  // with '-v' and -v is the unknown option, the line loses its final full stop and gains "; see
  // rndqvr --help". Other errors of the same run keep the line as TraceText made it.
  if (unknown_option.empty() || text.rfind("'" + unknown_option + "'", 0) != 0) return line;
  if (!line.empty() && line.back() == '.') line.pop_back();
  return line + "; see rndqvr --help";
}

// The error box of the interactive mode, or the seam that stands in for it.
class BoxReporter : public platform::ErrorReporter {
 public:
  // The box function is copied out of the seams, so the reporter, which the application owns, does
  // not depend on how long the seams object lives.
  BoxReporter(bool also_trace, const StartupSeams& seams, std::string unknown_option = "")
      : also_trace_(also_trace),
        show_box_(seams.show_box),
        unknown_option_(std::move(unknown_option)) {}
  void ShowError(const std::string& caption, const std::string& text,
                 const std::string& subject) override {
    // The trace comes before the box, so the line is already on standard error while the box waits
    // for an answer.
    if (also_trace_) PrintTrace(ErrorLine(text, subject, unknown_option_));
    if (show_box_) {
      show_box_(caption, text);
      return;
    }
    platform::MessageBoxReporter().ShowError(caption, text, subject);
  }

 private:
  bool also_trace_;
  std::function<void(const std::string&, const std::string&)> show_box_;
  std::string unknown_option_;
};

// With no display there is no one to answer a box: the error goes to standard error, and
// the window never comes up.
class UnattendedReporter : public platform::ErrorReporter {
 public:
  explicit UnattendedReporter(std::string unknown_option)
      : unknown_option_(std::move(unknown_option)) {}
  void ShowError(const std::string&, const std::string& text, const std::string& subject) override {
    PrintTrace(ErrorLine(text, subject, unknown_option_));
  }

 private:
  std::string unknown_option_;
};

// The text goes to standard error in every case, and before the box, which blocks until it is
// closed. With the show_box seam set no real box opens, and the seam is not called either.
void ShowLastResort(const std::exception& error, bool has_box, const StartupSeams& seams) {
  const std::string text = LastResortText(error);
  std::fputs(text.c_str(), stderr);
  if (!has_box || seams.show_box) return;
  QMessageBox box(QMessageBox::Critical, "Application Error", QString::fromStdString(text),
                  QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

// The caller must hold the returned notifier for as long as requests are to be heeded, since
// destroying it ends the watch. It must also go before the application, which the handler captures
// by reference; declaring it after the application gives that order. Null means there is no
// descriptor to watch, and the run goes on without one.
std::unique_ptr<QSocketNotifier> EndOnTerminationRequests(platform::TApplication& application) {
  const int requests = platform::TerminationRequests();
  if (requests < 0) return nullptr;
  auto termination = std::make_unique<QSocketNotifier>(requests, QSocketNotifier::Read);
  QObject::connect(termination.get(), &QSocketNotifier::activated, &application, [&application] {
    // The request is acknowledged as well as acted on, because a notifier fires again for as long
    // as its descriptor stays readable.
    platform::AcknowledgeTerminationRequests();
    application.Terminate();
  });
  return termination;
}

std::string LastResortText(const std::exception& error) {
  std::string where = "????:????";  // no raise address is known for this error
  std::string module = "?";
  if (const auto* own = dynamic_cast<const platform::Exception*>(&error)) {
    // A known offset is shown as two 16-bit halves in hexadecimal: 0x0012A4F0 becomes 0012:A4F0.
    // Bits above the lowest 32 are masked off, so the result is nine characters and fits the
    // buffer.
    const platform::CodeLocation location = platform::LocateCode(own->RaiseAddress());
    if (location.known) {
      char text[32];
      std::snprintf(text, sizeof text, "%04X:%04X",
                    static_cast<unsigned>((location.offset >> 16) & 0xFFFF),
                    static_cast<unsigned>(location.offset & 0xFFFF));
      where = text;
      module = location.module;
    }
  }
  const std::string message = error.what();
  const std::string full_stop = !message.empty() && message.back() != '.' ? "." : "";
  return "Exception " + ClassNameOf(error) + " in\nmodule " + module + " at " + where + ".\n" +
         message + full_stop + "\n";
}

int RNDQVR(int argc, char** argv, const StartupSeams& seams) {
  // The program's own name is left out. With an argc of 0 there is no name to skip, and the range
  // is empty.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (InformationRequestOf(ArgumentText(arguments))) {
    case InformationRequest::kHelp:
      return PrintInformation(kUsage + ReadmeFile() + "\n");
    case InformationRequest::kVersion:
      return PrintInformation(kVersion);
    case InformationRequest::kNone:
      break;
  }
  // This has to come before the application object below: some schedule words create their own,
  // and Qt allows only one at a time.
  if (const std::optional<int> exit_code =
          RunScheduleWord(argc, argv, SplitArguments(ArgumentText(arguments)))) {
    return *exit_code;
  }
  const bool unattended = !SplitArguments(ArgumentText(arguments)).empty();
  // A start that needs the window is refused here, before the application object is created. A run
  // with arguments passes, since it can do without a display.
  if (!unattended && platform::SessionDisplay() == platform::DisplayChoice::kHeadless) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }

  // The unattended mode shows nothing, so it also runs where no display can be opened.
  platform::TApplication application(argc, argv);
  const bool has_display = !application.Headless();
  // The unattended mode goes on without a window: the wallpaper is set all the same.
  if (application.MissingWaylandPlugin()) std::fputs(kNoWaylandPlugin, stderr);
  // The session may have named a display that then could not be opened, so the check is made again
  // on the application itself. When the Wayland plugin is the cause, its message has already been
  // printed above and the general one is left out.
  if (!has_display && !unattended) {
    if (!application.MissingWaylandPlugin()) std::fputs(kNoDisplay, stderr);
    return 1;
  }
  if (unattended) {
    const std::string first = ArgumentAt(ArgumentText(arguments), 0);
    // For a first argument such as -v, written as an option but unknown to ReadSeedWord, the word
    // itself is passed on; for a plain number the string is empty, and ErrorLine then adds no
    // pointer to the help.
    const std::string unknown_option =
        WrittenAsOption(first) && ReadSeedWord(first) == SeedWord::kNone ? first : "";
    if (has_display) {
      application.SetErrorReporter(std::make_unique<BoxReporter>(true, seams, unknown_option));
    } else {
      application.SetErrorReporter(std::make_unique<UnattendedReporter>(unknown_option));
    }
  } else {
    application.SetErrorReporter(std::make_unique<BoxReporter>(false, seams));
  }

  // The watch starts before form1 is created, so that it is in place for a run with arguments too,
  // whose outcome is read straight after the creation.
  const std::unique_ptr<QSocketNotifier> termination = EndOnTerminationRequests(application);

  try {
    if (seams.creating_window) seams.creating_window();
    platform::CreateForm(form1);
  } catch (const std::exception& error) {
    ShowLastResort(error, has_display, seams);
    return 1;
  }
  // The command-line mode ends here with its run's exit code, unless an error ended the
  // run and its box was shown: the window then comes up, and the run's code is still the
  // program's when the window is closed.
  const std::optional<RunOutcome> outcome = form1->UnattendedOutcome();
  if (outcome && (!outcome->error || !has_display)) return ExitCode(*outcome);

  try {
    // The window is about to be used, so a run that began with both trace and box changes to the
    // box alone. Doing it before Form2 is created lets errors reported from there on go the same
    // way.
    application.SetErrorReporter(std::make_unique<BoxReporter>(false, seams));
    platform::CreateForm(settings::Form2);
  } catch (const std::exception& error) {
    ShowLastResort(error, has_display, seams);
    return 1;
  }

  // A zero timer fires only once events are processed, so the seam is called from within Run below
  // and not at this point. With form1 as its context, the call is dropped if the form is gone by
  // then.
  if (seams.window_up) QTimer::singleShot(0, form1, seams.window_up);
  application.Run(form1);
  // After a failed command-line run this is still that run's code, such as 3 when the picture was
  // made but the wallpaper could not be set. A window opened without arguments gives 0 when it is
  // closed.
  return outcome ? ExitCode(*outcome) : 0;
}

}  // namespace app
