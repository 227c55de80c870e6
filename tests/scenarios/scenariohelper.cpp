// A small X client the scenarios use beside the program:
//   scenario_helper grab FILE     saves the whole screen of $DISPLAY as FILE
//   scenario_helper drag FILE...  shows a window at the top left corner; a
//                                 press on it starts a real drag of the files'
//                                 URLs (copy or move offered, as a file
//                                 manager does), prints the answer and
//                                 keeps serving the data until ended
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

const char* actionName(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return "copy";
    case Qt::MoveAction:
        return "move";
    case Qt::LinkAction:
        return "link";
    default:
        return "ignore";
    }
}

class DragSource : public QWidget
{
public:
    explicit DragSource(QList<QUrl> urls)
        : m_urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("scenario drag source"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xFF, 0xC0, 0x40));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1 files").arg(m_urls.size()));
    }

    void showEvent(QShowEvent*) override
    {
        if (m_announced)
            return;
        m_announced = true;
        // The window is mapped a little after its Show event.
        QTimer::singleShot(200, this, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || m_dragging)
            return;
        m_dragging = true;
        auto* mime = new QMimeData;
        mime->setUrls(m_urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        std::printf("dropped %s\n", actionName(action));
        std::fflush(stdout);
        // The target fetches the data from this process after the drop:
        // stay until the scenario ends it, or a while at most.
        QTimer::singleShot(30000, qApp, &QCoreApplication::quit);
    }

private:
    QList<QUrl> m_urls;
    bool m_announced = false;
    bool m_dragging = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("grab")) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return 2;
        return screen->grabWindow(0).save(args.at(2), "PNG") ? 0 : 1;
    }
    if (args.size() >= 3 && args.at(1) == QLatin1String("drag")) {
        QList<QUrl> urls;
        for (int i = 2; i < args.size(); ++i)
            urls << QUrl::fromLocalFile(args.at(i));
        DragSource source(urls);
        source.setGeometry(0, 0, 160, 160);
        source.show();
        return app.exec();
    }
    std::fprintf(stderr, "usage: scenario_helper grab FILE | drag FILE...\n");
    return 2;
}
