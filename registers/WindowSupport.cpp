#include "WindowSupport.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPalette>

namespace registers {
namespace {

class FollowFrame : public QObject {
  public:
    FollowFrame(QWidget* frame, QLabel* img) : QObject(frame), img_(img) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            img_->setGeometry(0, 0, static_cast<QWidget*>(watched)->width(),
                              static_cast<QWidget*>(watched)->height());
            img_->lower();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QLabel* img_;
};

}  // namespace

void coverWithBackground(QWidget* frame, QLabel* img) {
    // Painted as a gradient brush over the label's own size: a small picture stretched by the
    // label is scaled smoothly again for every window, which cost more than the rest of the paint.
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, QColor(0xDD, 0xEA, 0xF6));
    gradient.setColorAt(1, QColor(0xF7, 0xFA, 0xFD));
    QPalette palette = img->palette();
    palette.setBrush(QPalette::Window, gradient);
    img->setPalette(palette);
    img->setAutoFillBackground(true);
    img->setGeometry(frame->rect());
    img->lower();
    frame->installEventFilter(new FollowFrame(frame, img));
}

}  // namespace registers
