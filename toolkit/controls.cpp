#include "toolkit/controls.h"

#include <QPainter>

namespace platform {

TBevel::TBevel(QWidget* parent) : QWidget(parent) {}

void TBevel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An etched line: the shadow colour on the top row, the light colour beneath it.
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, 0, width() - 1, 0);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, 1, width() - 1, 1);
}

void SetCursor(QWidget* window, TCursor cursor) {
  if (cursor == crHourGlass) {
    window->setCursor(Qt::WaitCursor);
  } else {
    window->unsetCursor();
  }
}

TCursor CursorOf(const QWidget* window) {
  return window->testAttribute(Qt::WA_SetCursor) && window->cursor().shape() == Qt::WaitCursor
             ? crHourGlass
             : crDefault;
}

}  // namespace platform
