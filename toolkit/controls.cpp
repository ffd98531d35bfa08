#include "toolkit/controls.h"

#include <QKeyEvent>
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

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(parent) { setFocusPolicy(Qt::StrongFocus); }

void TScrollBar::paintEvent(QPaintEvent* event) {
  QScrollBar::paintEvent(event);
  if (!hasFocus()) return;
  // Scroll bars of most styles show no focus, and the faint frame that some give other
  // controls is lost on a bar's own outline. This one takes the arrow keys, so it draws
  // the outline of a focused button or box: the highlight colour round its edge.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Highlight));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TScrollBar::keyPressEvent(QKeyEvent* event) {
  // Qt's scroll bar inverts its controls, which runs the arrows of a horizontal bar the
  // wrong way, so each key names its scroll action here.
  if ((event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) != 0) {
    event->ignore();
    return;
  }
  SliderAction action = SliderNoAction;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      action = SliderSingleStepSub;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      action = SliderSingleStepAdd;
      break;
    case Qt::Key_PageUp:
      action = SliderPageStepSub;
      break;
    case Qt::Key_PageDown:
      action = SliderPageStepAdd;
      break;
    case Qt::Key_Home:
      action = SliderToMinimum;
      break;
    case Qt::Key_End:
      action = SliderToMaximum;
      break;
    default:
      event->ignore();
      return;
  }
  triggerAction(action);
  event->accept();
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
