// A small X client the scenarios use beside the program:
//   scenario_helper grab FILE     saves the whole screen of $DISPLAY as FILE
//   scenario_helper drag FILE...  shows a window at the top left corner; a
//                                 press on it starts a real drag of the files'
//                                 URLs (copy or move offered, as a file
//                                 manager does), prints the answer and
//                                 keeps serving the data until ended
//   scenario_helper wmclose ID    asks window ID to close as a window
//                                 manager does (WM_DELETE_WINDOW); exit 3
//                                 when built without the X headers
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
#include <cstring>

#ifdef QUORL_HELPER_HAS_XCB
#include <xcb/xcb.h>
#include <cstdlib>
#endif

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

#ifdef QUORL_HELPER_HAS_XCB
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}
#endif

// The client message a window manager sends for its close button; xdotool's
// windowclose destroys the window instead, which no program sees as a close.
int sendDeleteWindow(const char* idText)
{
#ifdef QUORL_HELPER_HAS_XCB
    bool ok = false;
    const uint window = QByteArray(idText).toUInt(&ok, 0);
    if (!ok || window == 0)
        return 2;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return 2;
    }
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");
    int result = 1;
    if (protocols != XCB_ATOM_NONE && deleteWindow != XCB_ATOM_NONE) {
        // xcb_send_event copies 32 bytes, the size of every X event.
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_generic_error_t* error =
            xcb_request_check(connection,
                              xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                     reinterpret_cast<const char*>(&event)));
        result = error ? 1 : 0;
        std::free(error);
    }
    xcb_disconnect(connection);
    return result;
#else
    Q_UNUSED(idText)
    std::fprintf(stderr, "wmclose: built without the xcb headers\n");
    return 3;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    // No toolkit needed, and none that could answer the message itself.
    if (argc == 3 && std::strcmp(argv[1], "wmclose") == 0)
        return sendDeleteWindow(argv[2]);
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
    std::fprintf(stderr, "usage: scenario_helper grab FILE | drag FILE... | wmclose ID\n");
    return 2;
}
