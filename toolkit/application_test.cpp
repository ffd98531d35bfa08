#include "toolkit/application.h"

#include "testing/gui_test_support.h"

#include <gtest/gtest.h>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>
#include <utility>
#include <vector>

namespace platform {
namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication("/usr/local/bin/RNDQVR.EXE");
    TApplication::Instance()->SetErrorReporter(
        std::make_unique<test_support::RecordingReporter>(&shown_));
  }
  std::vector<test_support::ShownError> shown_;
};

TEST(ApplicationTitle, IsTheFileNameWithoutFolderAndExtensionInLowerCaseAfterTheFirst) {
  // "QVR.Tool.exe" loses only its last extension and keeps the inner dot, and the leading dot of
  // ".hidden" does not count as the start of an extension.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\WINDOWS/RNDQVR.EXE", "Rndqvr"}, {"/usr/bin/rndqvr", "rndqvr"}, {"rndqvr", "rndqvr"},
      {"./bin/QVR.Tool.exe", "Qvr.tool"},   {"/opt/x/.hidden", ".hidden"}, {"", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(ApplicationTitle(path), title) << path;
}

TEST(WithFullStop, AddsOneFullStopUnlessThereIsOne) {
  EXPECT_EQ(WithFullStop("Invalid filename"), "Invalid filename.");
  EXPECT_EQ(WithFullStop("Done."), "Done.");
  EXPECT_EQ(WithFullStop(""), "");
}

class Clicker : public QPushButton {
 public:
  void Throwing(QObject*) { throw std::runtime_error("Cannot open file /x/qvr_wall.bmp"); }
  void Counting(QObject* sender) {
    ++clicks;
    last_sender = sender;
  }
  int clicks = 0;
  QObject* last_sender = nullptr;
};

TEST_F(ApplicationTest, AnExceptionInAHandlerIsShownWithItsFullStopAndTheProgramGoesOn) {
  Clicker button;
  // Qt calls slots in the order they were connected, so the throwing handler runs first. The
  // counter after it advances only if the exception was stopped inside the first connection.
  ConnectHandler(&button, &QPushButton::clicked, &button, &Clicker::Throwing);
  ConnectHandler(&button, &QPushButton::clicked, &button, &Clicker::Counting);
  button.click();
  button.click();
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].caption, "Rndqvr");
  EXPECT_EQ(shown_[0].text, "Cannot open file /x/qvr_wall.bmp.");
  // The other handler of the same click still ran, each time.
  EXPECT_EQ(button.clicks, 2);
  EXPECT_EQ(button.last_sender, &button);
}

// Records the order in which creation happens, and can fail at each stage.
struct CreationLog {
  // Static, so that steps logged by the constructor need no window reference yet. The values
  // outlive a test, hence the clearing at the start of the creation test.
  static inline std::vector<std::string> steps;
  static inline bool fail_loading = false;
  static inline bool fail_create = false;
};

class LoggedForm;
// The reference handed to CreateForm. It is global so that LoadForm can compare it with the object
// being loaded.
LoggedForm* logged_form = nullptr;

class LoggedForm : public TForm {
 public:
  LoggedForm() { CreationLog::steps.push_back("constructed"); }
  void LoadForm() override {
    CreationLog::steps.push_back(logged_form == this ? "load: reference set"
                                                     : "load: no reference");
    if (CreationLog::fail_loading) throw std::runtime_error("Resource not found");
  }
  void FormCreate(QObject* sender) override {
    CreationLog::steps.push_back(sender == this ? "create" : "create: wrong sender");
    if (CreationLog::fail_create) throw std::runtime_error("'12a' is not a valid integer value");
  }
};

TEST_F(ApplicationTest, CreateFormSetsTheReferenceBeforeLoadingAndCreating) {
  CreationLog::steps.clear();
  CreationLog::fail_loading = false;
  // Stays set after this test. The loading test is not affected, because its error leaves
  // CreateForm before the creation handler is reached.
  CreationLog::fail_create = true;
  CreateForm(logged_form);
  EXPECT_EQ(CreationLog::steps,
            (std::vector<std::string>{"constructed", "load: reference set", "create"}));
  // The creation handler's error is shown, and the window is still made.
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "'12a' is not a valid integer value.");
  EXPECT_NE(logged_form, nullptr);
}

TEST_F(ApplicationTest, AnErrorWhileLoadingReleasesTheWindowAndPassesOn) {
  CreationLog::fail_loading = true;
  // CreateForm empties the reference without deleting what it pointed to. A window made by an
  // earlier test belongs to the application, so only the pointer is saved here and put back below.
  LoggedForm* before = logged_form;
  EXPECT_THROW(CreateForm(logged_form), std::runtime_error);
  EXPECT_EQ(logged_form, nullptr);
  // Loading errors go to the caller of CreateForm and not to the error box, unlike those of the
  // creation handler.
  EXPECT_TRUE(shown_.empty());
  logged_form = before;
  CreationLog::fail_loading = false;
}

class ModalForm : public TForm {
 public:
  void LoadForm() override { resize(153, 92); }
};

TEST_F(ApplicationTest, ShowModalEndsWithCancelWhenTheWindowIsClosedAndHidesIt) {
  ModalForm form;
  form.LoadForm();
  // A zero timer fires only once an event loop runs, which here is the one inside ShowModal, so
  // the checks see the window while it is shown modally.
  QTimer::singleShot(0, &form, [&form] {
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isModal());
    form.Close();
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_FALSE(form.isVisible());
  // A close request from the window manager ends the modal showing the same way.
  QTimer::singleShot(0, &form, [&form] { form.close(); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(ApplicationTest, AWindowDeletedBeforeTheEndIsNotReleasedAgain) {
  // This style starts the test program afresh for the child instead of continuing in a bare fork,
  // which matters when the process may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child, so Halt ends only that process. The application's guarded pointer
  // becomes null at the delete; a second release could crash the child and spoil exit code 0.
  EXPECT_EXIT(
      {
        ModalForm* form = nullptr;
        CreateForm(form);
        delete form;
        TApplication::Instance()->Halt(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ApplicationTest, ProcessMessagesDispatchesWaitingEventsWithoutWaiting) {
  int delivered = 0;
  QTimer::singleShot(0, [&delivered] { ++delivered; });
  TApplication::Instance()->ProcessMessages();
  EXPECT_EQ(delivered, 1);
  TApplication::Instance()->ProcessMessages();  // nothing waits: returns at once
  EXPECT_EQ(delivered, 1);
}

// The terminate flag cannot be cleared: each case that sets it leaves an application that
// the next case's SetUp makes anew.
TEST_F(ApplicationTest, AQuitEventSetsTheTerminateFlagAndSignalsWaits) {
  int signalled = 0;
  QObject listener;  // ends the connection with the test
  QObject::connect(TApplication::Instance(), &TApplication::terminating, &listener,
                   [&signalled] { ++signalled; });
  QEvent quit(QEvent::Quit);
  QCoreApplication::sendEvent(TApplication::Instance(), &quit);
  EXPECT_TRUE(TApplication::Instance()->Terminated());
  EXPECT_EQ(signalled, 1);
}

TEST_F(ApplicationTest, TerminateSetsTheFlagAndSignalsWaits) {
  int signalled = 0;
  QObject listener;
  QObject::connect(TApplication::Instance(), &TApplication::terminating, &listener,
                   [&signalled] { ++signalled; });
  TApplication::Instance()->Terminate();
  EXPECT_TRUE(TApplication::Instance()->Terminated());
  EXPECT_EQ(signalled, 1);
}

}  // namespace
}  // namespace platform
