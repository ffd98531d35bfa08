/*
 * Drives the Configuration dialog through its real widgets and checks the box, the modal result
 * and the bytes of the settings file. The fixture points the configuration and data folders at a
 * temporary folder, so a test has to write its settings before it creates Form2, because creation
 * fills the box from the file. Each interaction then runs inside the dialog's modal loop, and its
 * effects are checked there or after the loop has returned. Errors that the application reports
 * are collected in shown_ for the tests to inspect.
 */
#include "settings/config.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "settings/ini_file.h"
#include "testing/gui_test_support.h"
#include "testing/test_support.h"

namespace settings {
namespace {

using test_support::ReadFile;
using test_support::WriteFile;

class ConfigDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test_support::TestApplication("/usr/bin/RNDQVR"); }
  // Runs before the test body creates the form. The configuration folder is named here but not
  // created, so a test that writes no settings starts without a file.
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", Folder().c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_.Path() + "data").c_str(), 1);
    platform::TApplication::Instance()->SetErrorReporter(
        std::make_unique<test_support::RecordingReporter>(&shown_));
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }

  std::string Folder() const { return dir_.Path() + "config/"; }
  // The lower-case spelling is the one on disk: a settings-file name without a folder is lowered
  // before it is opened.
  std::string File() const { return Folder() + "qvr_wall.ini"; }
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(Folder());
    WriteFile(File(), text);
  }
  // Reads through the run's spelling of the file name, which lowers to the same file as the
  // dialog's. The default "(none)" tells a missing key from a stored empty value.
  std::string RunValue() const {
    return TIniFile(kRunSettingsFile).ReadString(kPathsSection, kRendererKey, "(none)");
  }

  // Shows the dialog modally and runs the interaction inside its modal loop. A dialog
  // that the interaction leaves open is closed, and the test fails.
  int ShowModalWith(const std::function<void()>& interaction) {
    // Queued before ShowModal blocks, so it fires once the modal loop handles events.
    QTimer::singleShot(0, Form2, [interaction] { interaction(); });
    // Local to the call: it is destroyed on return and cannot close a later showing.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      ADD_FAILURE() << "the dialog stayed open";
      Form2->Close();
    });
    guard.start(10000);
    return Form2->ShowModal();
  }

  test_support::TempDir dir_;
  std::vector<test_support::ShownError> shown_;
};

TEST_F(ConfigDialog, IsLaidOutAsDesignedAndHiddenAtCreation) {
  platform::CreateForm(Form2);
  ASSERT_NE(Form2, nullptr);
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_EQ(Form2->windowTitle(), "Configuration");
  EXPECT_EQ(Form2->size(), QSize(145, 65));  // inside the frame of 153 x 92
  const Qt::WindowFlags flags = Form2->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  // The mask is tested as a whole: a single one of these hints would fail the check.
  EXPECT_FALSE(flags & (Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint));
  EXPECT_EQ(Form2->font().pixelSize(), 13);

  struct Control {
    QWidget* widget;
    QRect geometry;
    QString text;
  };
  const Control controls[] = {
      {Form2->Label1, QRect(0, 0, 65, 13), "Path to QVR:"},
      {Form2->Edit1, QRect(0, 16, 145, 20), ""},  // no settings file yet
      {Form2->BitBtn1, QRect(0, 40, 57, 25), "OK"},
      {Form2->BitBtn2, QRect(64, 40, 81, 25), "Cancel"},
  };
  for (const Control& control : controls) {
    const std::string name = control.widget->objectName().toStdString();
    EXPECT_EQ(control.widget->geometry(), control.geometry) << name;
    EXPECT_EQ(control.widget->property("text").toString(), control.text) << name;
    // This is the family asked for first, not the font that the system finds for it; the fallback
    // families come after it in the font's list.
    EXPECT_EQ(control.widget->font().family(), "MS Sans Serif") << name;
    EXPECT_EQ(control.widget->font().pixelSize(), 11) << name;
  }
  for (QPushButton* button : {Form2->BitBtn1, Form2->BitBtn2}) {
    EXPECT_TRUE(button->icon().isNull());
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
  }

  // Tab order: the box, OK, Cancel; the label takes no focus.
  std::vector<QWidget*> chain;
  // The focus chain is a ring that also passes through widgets Tab does not stop at, so the walk
  // filters by focus policy and ends when it is back at the box.
  QWidget* widget = Form2->Edit1;
  do {
    if (widget->focusPolicy() & Qt::TabFocus) chain.push_back(widget);
    widget = widget->nextInFocusChain();
  } while (widget != Form2->Edit1);
  EXPECT_EQ(chain, (std::vector<QWidget*>{Form2->Edit1, Form2->BitBtn1, Form2->BitBtn2}));
}

TEST_F(ConfigDialog, IsCentredAtItsFirstShowingOnly) {
  platform::CreateForm(Form2);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QPoint moved_to;
  ShowModalWith([&] {
    const QPoint centre = Form2->frameGeometry().center();
    // Leaves one pixel on each axis for the rounding of centres to whole pixels.
    EXPECT_LE((centre - screen.center()).manhattanLength(), 2);
    Form2->move(10, 20);
    // Read back rather than assumed to be (10, 20), so the second showing is compared with where
    // the window really went.
    moved_to = Form2->pos();
    QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
  });
  ShowModalWith([&] {
    EXPECT_EQ(Form2->pos(), moved_to);
    QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
  });
}

TEST_F(ConfigDialog, OkStoresTheFolderWithItsFinalSeparator) {
  const std::string a255(255, 'a');
  // 300 characters with the separator as the 255th. The cut text already ends in a separator, so
  // the box is not rewritten and keeps all 300, while the first 255 are stored.
  const std::string slash_at_255 = std::string(254, 'b') + "/" + std::string(45, 'c');
  const std::string bundled = dir_.Path() + "data/rndqvr/renderer/";
  struct Case {
    const char* what;
    std::string typed;
    std::string box_after;
    std::string stored;
  };
  const Case cases[] = {
      {"empty box: the bundled renderer's folder", "", bundled, bundled},
      {"no separator", "/opt/x", "/opt/x/", "/opt/x/"},
      {"separator already", "/opt/x/", "/opt/x/", "/opt/x/"},
      {"255 characters", a255, a255, a255},
      {"more than 255", a255 + "zz", a255, a255},
      {"more than 255, separator at 255", slash_at_255, slash_at_255, slash_at_255.substr(0, 255)},
      {"characters, not bytes", std::string(254, 'd') + "\xC3\xA9",
       std::string(254, 'd') + "\xC3\xA9", std::string(254, 'd') + "\xC3\xA9"},
  };
  platform::CreateForm(Form2);
  for (const Case& c : cases) {
    const int result = ShowModalWith([&] {
      Form2->Edit1->setText(QString::fromStdString(c.typed));
      QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
    });
    // OK closes the dialog without setting a result of its own, so a caller gets the same mrCancel
    // as after Cancel.
    EXPECT_EQ(result, platform::mrCancel) << c.what;
    EXPECT_FALSE(Form2->isVisible()) << c.what;
    EXPECT_EQ(Form2->Edit1->text().toStdString(), c.box_after) << c.what;
    // Stored under the dialog's name, read under the generation run's: one file.
    EXPECT_EQ(RunValue(), c.stored) << c.what;
  }
  EXPECT_TRUE(shown_.empty());
}

// Only the value's own span is replaced; the comment, the other section and the CR LF line ends
// must come through byte for byte.
TEST_F(ConfigDialog, OkLeavesTheRestOfTheFileInPlace) {
  WriteSettings("; renderer\r\n[Paths]\r\nQVR=/old/\r\n[Other]\r\nKey=1\r\n");
  platform::CreateForm(Form2);
  EXPECT_EQ(Form2->Edit1->text(), "/old/");
  ShowModalWith([] {
    Form2->Edit1->clear();
    QTest::keyClicks(Form2->Edit1, "/opt/qvr");
    QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
  });
  EXPECT_EQ(ReadFile(File()), "; renderer\r\n[Paths]\r\nQVR=/opt/qvr/\r\n[Other]\r\nKey=1\r\n");
}

TEST_F(ConfigDialog, OkKeepsTheBytesOfAFolderThatIsNotUtf8) {
  // Latin-1 bytes: the box shows stand-in characters for them.
  WriteSettings("[Paths]\r\nQVR=/opt/r\xE9sum\xE9\r\n");
  platform::CreateForm(Form2);
  ShowModalWith([] { QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton); });
  EXPECT_EQ(ReadFile(File()), "[Paths]\r\nQVR=/opt/r\xE9sum\xE9/\r\n");
  // Typed over, the box's own text is stored.
  ShowModalWith([] {
    Form2->Edit1->setText("/typed");
    QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
  });
  EXPECT_EQ(RunValue(), "/typed/");
}

TEST_F(ConfigDialog, CancelKeepsTheFileAndTheBoxIsNotRefreshedFromIt) {
  WriteSettings("[Paths]\r\nQVR=/a/\r\n");
  platform::CreateForm(Form2);
  // Changed behind the open form's back: the box must still show /a/, and Cancel must not write
  // that over the new value.
  WriteSettings("[Paths]\r\nQVR=/by-hand/\r\n");
  const int result = ShowModalWith([] {
    EXPECT_EQ(Form2->Edit1->text(), "/a/");  // read once, at creation
    Form2->Edit1->setText("/edited");
    QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
  });
  EXPECT_EQ(result, platform::mrCancel);
  EXPECT_EQ(ReadFile(File()), "[Paths]\r\nQVR=/by-hand/\r\n");
  EXPECT_EQ(RunValue(), "/by-hand/");
  ShowModalWith([] {
    EXPECT_EQ(Form2->Edit1->text(), "/edited");
    QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
  });
}

// The write raises before the handler reaches Close, which keeps the dialog open. The box was
// given its separator before the write, so it already shows /opt/x/.
TEST_F(ConfigDialog, AFailedWriteIsShownAndTheDialogStaysOpen) {
  platform::CreateForm(Form2);
  // A regular file where the settings folder should be: no process can write there.
  WriteFile(dir_.Path() + "config", "");
  const int result = ShowModalWith([this] {
    Form2->Edit1->setText("/opt/x");
    QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
    // A failed ASSERT leaves just this lambda and skips the Cancel click; the guard timer then
    // closes the dialog.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].caption, "Rndqvr");
    // The message names the file as the dialog passed it, not the lowered path on disk.
    EXPECT_EQ(shown_[0].text, "Unable to write to QVR_WALL.INI.");
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->ModalResult(), platform::mrNone);
    EXPECT_EQ(Form2->Edit1->text(), "/opt/x/");
    QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
  });
  EXPECT_EQ(result, platform::mrCancel);
  EXPECT_EQ(ReadFile(dir_.Path() + "config"), "");
}

}  // namespace
}  // namespace settings
