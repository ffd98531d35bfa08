#pragma once

// Small controls and properties of the GUI class library that Qt has no direct match for.
#include <QScrollBar>
#include <QWidget>

namespace platform {

// A bevel shaped as a lowered (etched) line along the top edge of its box.
class TBevel : public QWidget {
 public:
  explicit TBevel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A scroll bar that takes the keyboard focus, by Tab at its place in the tab order or by a
// click, and then answers the keys as the class library's scroll bar does: the left and
// up arrows a line left, the right and down arrows a line right, Page Up and Page Down a
// page left and right, Home and End to the start and to the end. Other keys pass on to
// the window, so that access keys typed alone reach it. While it has the focus a frame in
// the highlight colour goes round it, however the focus came.
class TScrollBar : public QScrollBar {
 public:
  explicit TScrollBar(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// A window's own cursor, shown over its surface and the controls drawn on it.
enum TCursor { crDefault = 0, crHourGlass = -11 };

void SetCursor(QWidget* window, TCursor cursor);
TCursor CursorOf(const QWidget* window);

}  // namespace platform
