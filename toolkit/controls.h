#pragma once

// Small controls and properties of the GUI class library that Qt has no direct match for.
#include <QWidget>

namespace platform {

// A bevel shaped as a lowered (etched) line along the top edge of its box.
class TBevel : public QWidget {
 public:
  explicit TBevel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A window's own cursor, shown over its surface and the controls drawn on it.
enum TCursor { crDefault = 0, crHourGlass = -11 };

void SetCursor(QWidget* window, TCursor cursor);
TCursor CursorOf(const QWidget* window);

}  // namespace platform
