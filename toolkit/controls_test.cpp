// The controls on the offscreen platform.
#include "toolkit/controls.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "testing/gui_test_support.h"

namespace platform {
namespace {

class ScrollBarFocus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test_support::TestApplication(); }
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window_);
    button_ = new QPushButton("Before", &window_);
    bar_ = new TScrollBar(&window_);
    bar_->setOrientation(Qt::Horizontal);
    bar_->setRange(1, 32767);
    bar_->setFixedSize(78, 16);
    layout->addWidget(button_);
    layout->addWidget(bar_);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    button_->setFocus();
  }
  QImage Shown() const { return bar_->grab().toImage(); }

  QWidget window_;
  QPushButton* button_ = nullptr;
  TScrollBar* bar_ = nullptr;
};

TEST_F(ScrollBarFocus, AFrameShowsWhileTheBarHasTheFocusByTabOrByClick) {
  const QImage unfocused = Shown();
  QTest::keyClick(&window_, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), bar_);
  const QImage by_tab = Shown();
  EXPECT_NE(by_tab, unfocused);

  // The frame goes round the bar: its border changes, not only its inside.
  bool border_changed = false;
  for (int x = 0; x < by_tab.width(); ++x) {
    border_changed |= by_tab.pixel(x, 0) != unfocused.pixel(x, 0);
  }
  EXPECT_TRUE(border_changed);

  QTest::keyClick(&window_, Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(QApplication::focusWidget(), button_);
  EXPECT_EQ(Shown(), unfocused);

  bar_->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(Shown(), by_tab);
}

}  // namespace
}  // namespace platform
