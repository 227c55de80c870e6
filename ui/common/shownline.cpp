#include "ui/common/shownline.h"

#include <QDebug>
#include <QEvent>
#include <QWidget>

namespace {

// Lives as a child of the watched widget, so it goes with it at the latest.
class ShownLineWriter : public QObject
{
public:
    explicit ShownLineWriter(QWidget* watched)
        : QObject(watched)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto* w = static_cast<QWidget*>(watched);
            // The most derived class is known only now, not in a base constructor.
            qDebug().noquote() << QStringLiteral("shown %1 %2x%3")
                                      .arg(QString::fromLatin1(w->metaObject()->className()))
                                      .arg(w->width())
                                      .arg(w->height());
            w->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

} // namespace

void writeShownLineOnFirstShow(QWidget* w)
{
    if (w)
        new ShownLineWriter(w);
}
