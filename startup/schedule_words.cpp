/*
 * Carries out the command line's schedule words and gives each an exit code, so that the caller
 * can stop there. Setting a schedule checks the words, puts it in place and then stores the choice
 * in the run settings; a later automatic change is a run of its own that reads that choice back to
 * pick its source. The repeating form reads no settings here: it hands the loop this program and
 * the automatic word. Setting a schedule and making a change each create their own Qt application
 * object, so this code must run before the caller creates one.
 */
#include "startup/schedule_words.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "run/generation_run.h"
#include "run/texture_record.h"
#include "run/trace.h"
#include "schedule/choice.h"
#include "schedule/install.h"
#include "schedule/interval.h"
#include "schedule/loop.h"
#include "schedule/units.h"
#include "settings/keys.h"
#include "startup/startup.h"
#include "system/folders.h"
#include "toolkit/application.h"

namespace app {
namespace {

constexpr char kEveryUsage[] =
    "--every takes an interval: a whole number and s, m, h or d, such as 90s, 15m, 1h or 1d "
    "(at most 366d)";
constexpr char kScheduleUsage[] =
    "--schedule takes never (or off), login, or an interval of whole minutes such as 30m, 1h "
    "or 1d, and then new or favourite";

void Complain(const std::string& line) {
  std::fprintf(stderr, "rndqvr: %s\n", line.c_str());
  std::fflush(stderr);
}

std::string SourcePhrase(schedule::Source source) {
  return source == schedule::Source::kFavourite ? "a random favourite" : "a new texture";
}

// A missing interval and one that ParseInterval refuses both become nullopt, so both get the usage
// line and neither reaches the loop.
int Every(const std::vector<std::string>& words, const std::string& started_as) {
  const std::optional<std::chrono::seconds> interval =
      words.size() > 1 ? schedule::ParseInterval(words[1]) : std::nullopt;
  if (!interval) {
    Complain(kEveryUsage);
    return kExitNoPicture;
  }
  return schedule::RunLoop(
      {*interval, platform::ProgramFile(started_as), {schedule::kAutomaticWord}});
}

int Schedule(int argc, char** argv, const std::vector<std::string>& words) {
  const schedule::ChangeWord when =
      words.size() > 1 ? schedule::ReadChangeWord(words[1]) : schedule::ChangeWord{};
  schedule::StoredChoice stored = schedule::ReadChoice(settings::kRunSettingsFile);
  schedule::Choice choice = stored.choice;
  bool valid = when.valid;
  // With WHEN alone the stored source is kept: if the file holds favourite, --schedule 1h changes
  // the interval and goes on with favourites. A third word replaces the source.
  if (words.size() > 2) {
    valid =
        valid && (words[2] == schedule::kNewTextureWord || words[2] == schedule::kFavouriteWord);
    // A word that names neither source also gives kNewTexture here, but valid is then false and
    // the function returns before the choice is installed or stored.
    choice.source = words[2] == schedule::kFavouriteWord ? schedule::Source::kFavourite
                                                         : schedule::Source::kNewTexture;
  }
  if (!valid) {
    Complain(kScheduleUsage);
    return kExitNoPicture;
  }
  choice.when = when.when;
  choice.interval = when.interval;

  // The service manager is asked over the session bus.
  QCoreApplication application(argc, argv);
  const schedule::Installation installed =
      schedule::Install(choice, platform::ProgramFile(argc > 0 ? argv[0] : ""));
  // The choice is stored after the installation because the result decides what is written: on
  // failure kNever goes into the file, so the settings do not claim a schedule that could not be
  // put in place. The chosen source is kept even then.
  if (!installed.ok) choice.when = schedule::When::kNever;
  try {
    schedule::StoreChoice(choice, settings::kRunSettingsFile);
  } catch (const std::exception& error) {
    Complain(error.what());
    return kExitNoPicture;
  }
  if (!installed.ok) {
    Complain("cannot change the wallpaper on its own: " + installed.error +
             "; the schedule is off");
    return kExitNoPicture;
  }
  std::string said = schedule::WhenPhrase(choice);
  // The source is left out for kNever, where nothing will be drawn. Otherwise the first line
  // reads, for example, the phrase for the interval, then ", with a random favourite: " and the
  // summary; the installed files follow, indented, one to a line.
  if (choice.when != schedule::When::kNever) said += ", with " + SourcePhrase(choice.source);
  said += ": " + installed.summary + "\n";
  for (const std::string& file : installed.files) said += "  " + file + "\n";
  std::fputs(said.c_str(), stdout);
  return std::fflush(stdout) == 0 ? kExitDone : kExitNoPicture;
}

// One change, as the timer's service, the login entry and the loop make it.
int Automatic(int argc, char** argv) {
  const schedule::StoredChoice stored = schedule::ReadChoice(settings::kRunSettingsFile);
  RunRequest request;
  request.set_wallpaper = true;
  request.automatic = true;
  // With no favourites yet, a new texture.
  if (stored.choice.source == schedule::Source::kFavourite &&
      !TextureHistory().Favourites().empty()) {
    request.source = RunRequest::Seed::kFavourite;
  }

  platform::TApplication application(argc, argv);
  // The reporter goes in before Generate, so that an error reported during the run finds it in
  // place and needs nobody to answer a box.
  application.SetErrorReporter(std::make_unique<TraceReporter>());
  for (const std::string& warning : stored.warnings) PrintTrace(warning);
  // A stopped timer or a logout ends the change: the renderer is asked to end with it.
  const std::unique_ptr<QSocketNotifier> termination = EndOnTerminationRequests(application);
  UnattendedProgress progress;
  const RunOutcome outcome = Generate(request, progress);
  TraceOutcome(outcome);
  // Generate hands an error back inside the outcome. Rethrowing it within RunHandler sends it the
  // way of an exception raised there, while the exit code still comes from the outcome.
  if (outcome.error) platform::RunHandler([&outcome] { std::rethrow_exception(outcome.error); });
  return ExitCode(outcome);
}

}  // namespace

// An empty list, or a first word that is not of the schedule, gives nullopt, and the caller goes
// on with its usual start. argv[0] is read only when argc is above zero.
std::optional<int> RunScheduleWord(int argc, char** argv, const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  const std::string started_as = argc > 0 ? argv[0] : "";
  if (words[0] == schedule::kEveryWord) return Every(words, started_as);
  if (words[0] == kScheduleWord) return Schedule(argc, argv, words);
  if (words[0] == schedule::kAutomaticWord) return Automatic(argc, argv);
  return std::nullopt;
}

}  // namespace app
