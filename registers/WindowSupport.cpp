#include "WindowSupport.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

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

QPixmap backgroundPicture() {
    QPixmap pixmap(32, 256);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, 256);
    gradient.setColorAt(0, QColor(0xDD, 0xEA, 0xF6));
    gradient.setColorAt(1, QColor(0xF7, 0xFA, 0xFD));
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

}  // namespace

void coverWithBackground(QWidget* frame, QLabel* img) {
    img->setPixmap(backgroundPicture());
    img->setScaledContents(true);
    img->setGeometry(frame->rect());
    img->lower();
    frame->installEventFilter(new FollowFrame(frame, img));
}

}  // namespace registers
