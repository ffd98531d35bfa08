#include "schedule/install.h"

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariant>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "schedule/interval.h"
#include "schedule/loop.h"
#include "schedule/units.h"
#include "system/atomic_file.h"
#include "system/folders.h"
#include "system/process.h"
#include "system/session_bus.h"

namespace schedule {
namespace {

constexpr char kManagerService[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr int kCallLimitMs = 10000;

std::string TimerFile() { return UnitFolder() + kTimerName; }
std::string ServiceFile() { return UnitFolder() + kServiceName; }
// Where enabling the timer puts its link.
std::string TimerLink() { return UnitFolder() + "timers.target.wants/" + kTimerName; }
std::string AutostartFile() { return AutostartFolder() + kAutostartName; }

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
bool IsLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The systemd user manager, when it is on the session bus. A session that names no bus has
// no manager on one, and asking for its bus there would leave a bus behind.
class Manager {
 public:
  Manager()
      : bus_(platform::SessionNamesABus() ? QDBusConnection::sessionBus()
                                          : QDBusConnection(QString())) {}

  bool Present() {
    if (!bus_.isConnected()) return false;
    const QDBusConnectionInterface* names = bus_.interface();
    return names != nullptr && names->isServiceRegistered(kManagerService).value();
  }

  // Calls a method of the manager; the error, as one phrase, or none. `tolerated` is an
  // error name that counts as done (a unit to stop that is not loaded).
  std::optional<std::string> Call(const char* method, const QList<QVariant>& arguments,
                                  const char* tolerated = nullptr) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kManagerService, kManagerPath, kManagerInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallLimitMs);
    if (reply.type() != QDBusMessage::ErrorMessage) return std::nullopt;
    if (tolerated != nullptr && reply.errorName() == tolerated) return std::nullopt;
    const std::string message = reply.errorMessage().toStdString();
    return "the service manager refused " + std::string(method) + ": " +
           reply.errorName().toStdString() + (message.empty() ? "" : ": " + message);
  }

 private:
  QDBusConnection bus_;
};

std::optional<std::string> Write(const std::string& path, const std::string& text,
                                 std::vector<std::string>& written) {
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  if (!platform::MakeFolders(folder)) {
    return "cannot make the folder " + folder + ": " + std::strerror(errno);
  }
  const platform::ReplaceResult result = platform::ReplaceFileAtomically(
      path, text, platform::Durability::kOnDisk, platform::Links::kReplaceLink);
  if (!result.ok) return "cannot write " + path + ": " + result.reason;
  written.push_back(path);
  return std::nullopt;
}

void Remove(const std::string& path) {
  if (Exists(path) || IsLink(path)) ::unlink(path.c_str());
}

// Stops and disables the timer, and removes its files. Every step is tried; the first
// refusal is returned.
std::optional<std::string> TakeTimerAway(Manager& manager, bool manager_present) {
  std::optional<std::string> first;
  const auto note = [&first](std::optional<std::string> error) {
    if (error && !first) first = std::move(error);
  };
  if (manager_present) {
    note(manager.Call("StopUnit", {QString(kTimerName), QString("replace")},
                      "org.freedesktop.systemd1.NoSuchUnit"));
    note(manager.Call("DisableUnitFiles", {QStringList{kTimerName}, false}));
  }
  Remove(TimerLink());
  Remove(TimerFile());
  Remove(ServiceFile());
  if (manager_present) note(manager.Call("Reload", {}));
  return first;
}

// The session's variables for the manager: those set, and the names of those not set,
// so that a value from another session does not stay behind.
void SessionEnvironment(QStringList& unset, QStringList& set) {
  for (const std::string& name : SessionVariables()) {
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && value[0] != '\0') {
      set << QString::fromStdString(name + "=" + value);
    } else {
      unset << QString::fromStdString(name);
    }
  }
}

std::optional<std::string> PutTimerInPlace(Manager& manager, const Choice& choice,
                                           const std::string& program,
                                           std::vector<std::string>& written) {
  if (auto error = Write(ServiceFile(), ServiceText(program), written)) return error;
  if (auto error = Write(TimerFile(), TimerText(choice.interval), written)) return error;
  QStringList unset;
  QStringList set;
  SessionEnvironment(unset, set);
  if (auto error = manager.Call("UnsetAndSetEnvironment", {unset, set})) return error;
  if (auto error = manager.Call("Reload", {})) return error;
  if (auto error = manager.Call("EnableUnitFiles", {QStringList{kTimerName}, false, true})) {
    return error;
  }
  // Restarted, so that a timer that ran already takes its new interval.
  return manager.Call("RestartUnit", {QString(kTimerName), QString("replace")});
}

// Starts the loop for this session now, in a session of its own so that it outlives us;
// whether it started. Without a display there is nothing to change until the next login.
bool StartLoopNow(const std::string& program, std::chrono::seconds interval) {
  if (SessionDisplayName().empty()) return false;
  platform::StartOptions options;
  options.grouping = platform::Grouping::kOwnSession;
  options.output = platform::OutputTo::kNowhere;
  platform::ChildProcess loop;
  return loop.Start(program, {kEveryWord, IntervalWord(interval)}, options) ==
         platform::StartResult::kStarted;
}

}  // namespace

const std::vector<std::string>& SessionVariables() {
  static const std::vector<std::string> kVariables = {"DISPLAY",
                                                      "XAUTHORITY",
                                                      "WAYLAND_DISPLAY",
                                                      "XDG_CURRENT_DESKTOP",
                                                      "XDG_SESSION_DESKTOP",
                                                      "DESKTOP_SESSION",
                                                      "XDG_SESSION_TYPE",
                                                      "SWAYSOCK",
                                                      "HYPRLAND_INSTANCE_SIGNATURE",
                                                      "I3SOCK",
                                                      "DBUS_SESSION_BUS_ADDRESS"};
  return kVariables;
}

Installation Install(const Choice& choice, const std::string& program) {
  Installation installation;
  if (choice.when != When::kNever) {
    if (const std::optional<std::string> unfit = UnfitProgramPath(program)) {
      installation.ok = false;
      installation.error = *unfit;
    }
  }
  const Choice target = installation.ok ? choice : Choice{};
  Manager manager;
  const bool manager_present = manager.Present();
  const bool timer = target.when == When::kEvery && manager_present;
  const bool loop = target.when == When::kEvery && !manager_present;

  // What the choice before put in place, as far as the new one does not replace it.
  EndLoop(SessionDisplayName());
  if (!timer && (Exists(TimerFile()) || Exists(ServiceFile()) || IsLink(TimerLink()))) {
    if (auto error = TakeTimerAway(manager, manager_present); error && installation.ok) {
      installation.ok = false;
      installation.error = *error;
    }
  }
  if (target.when != When::kAtLogin && !loop) Remove(AutostartFile());

  std::optional<std::string> error;
  if (timer) {
    error = PutTimerInPlace(manager, target, program, installation.files);
    installation.summary = "the systemd user timer " + std::string(kTimerName);
  } else if (loop) {
    error = Write(AutostartFile(),
                  AutostartText(program, {kEveryWord, IntervalWord(target.interval)},
                                "Dapplex: a new wallpaper " + WhenPhrase(target)),
                  installation.files);
    const bool started = !error && StartLoopNow(program, target.interval);
    installation.summary = "the autostart entry " + AutostartFile() + " (rndqvr --every " +
                           IntervalWord(target.interval) + ")" +
                           (started ? ", started now" : ", from the next login");
  } else if (target.when == When::kAtLogin) {
    error = Write(AutostartFile(),
                  AutostartText(program, {kAutomaticWord}, "Dapplex: a new wallpaper at login"),
                  installation.files);
    installation.summary = "the autostart entry " + AutostartFile();
  } else {
    installation.summary = "no file of the schedule is left";
  }
  if (error) {
    // Half a schedule is none: what was put in place goes again.
    TakeTimerAway(manager, manager_present);
    Remove(AutostartFile());
    EndLoop(SessionDisplayName());
    installation.ok = false;
    installation.error = *error;
    installation.files.clear();
    installation.summary = "no file of the schedule is left";
  }
  return installation;
}

}  // namespace schedule
