#pragma once
// The steps a new user takes, shared by the scenario programs. Each step
// records a failure through QTest and the caller stops at the first one
// (STEP), so that a scenario reports where it went wrong, not what followed.
#include "tests/scenarios/layout.h"
#include "tests/scenarios/xsession.h"

#include <QObject>
#include <QTest>
#include <functional>
#include <memory>

#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// A password that level 1 accepts and a wrong one of the same shape.
inline const QString kPassword = QStringLiteral("Quorl2024");
inline const QString kWrongPassword = QStringLiteral("Wrong2024");
inline const QString kAnswer = QStringLiteral("Lakeside42");
// The second question of the list ("When is your birthday?").
constexpr int kQuestion = 2;

// A file of the user's, outside the drive, with its checksum as made.
struct PlainFile
{
    QString path;
    qint64 size;
    QByteArray sha256;
};

// Seeded bytes: a failure can be repeated with the same files.
PlainFile makeFile(const QString& folder, const QString& name, qint64 size, const QByteArray& head = QByteArray());
// All holes, so any size is made at once; its checksum is left empty.
PlainFile makeSparseFile(const QString& folder, const QString& name, qint64 size);
// Every entry of a folder, hidden ones included, sorted.
QStringList folderEntries(const QString& folder);
QString containerName(const PlainFile& file);
// The folder holds these containers, each of its full size, and nothing else.
bool folderHoldsContainers(const QString& folder, const QList<PlainFile>& files);
// Header fields of a container: the password check string (bytes 128–159)
// and the cipher id (byte 17); empty and -1 when unreadable.
QByteArray containerCheckString(const QString& path);
int containerCipherId(const QString& path);
QByteArray fileBytes(const QString& path);

// What a test program starts once: the X server and the driver on it.
class ScenarioDisplay
{
public:
    // A test program's initTestCase: the whole program skipped when one of
    // the tools is not installed, failed when the display does not start.
    void startOrSkip(const QStringList& tools = {QStringLiteral("Xvfb"), QStringLiteral("xdotool"),
                                                 QStringLiteral("xclip")});
    bool start(QString* error);
    XDriver& x() { return *m_driver; }

private:
    static bool skipReason(QString* reason, const QStringList& tools);
    XServer m_server;
    std::unique_ptr<XDriver> m_driver;
};

class Scenario
{
public:
    Scenario(XDriver& x, const QString& tag);
    // Ends the clipboard owner and the drag source.
    ~Scenario();

    XDriver& x;
    ScenarioFolders folders;

    // QuorlSafe on this scenario's folders.
    std::unique_ptr<ProgramRun> start();
    std::unique_ptr<ProgramRun> startHelper(const QStringList& arguments);

    // The next window of className, or a failure with the program's last lines.
    void expectWindow(ProgramRun& run, const QString& className, XWindow* window, int timeoutMs = 15000);
    void clickSpot(const XWindow& window, const QString& spot, int button = 1);
    // The password fields take focus by a click only.
    void typeInto(const XWindow& window, const QString& field, const QString& text);
    void expectGone(ProgramRun& run, const XWindow& window, int timeoutMs = 5000);

    // The security-question list of a dialog: opens it, walks to kQuestion.
    void chooseQuestion(const XWindow& window);
    // The next box of className (msgDlg or msgDlgEx), answered with OK.
    void answerBox(ProgramRun& run, const QString& className);

    // Registration dialog to main window: level box, both fields, OK, the
    // security question and its answer.
    void registerWith(ProgramRun& run, int level, const QString& password, XWindow* mainWindow);
    // A fresh start that registers, then closes the main window.
    void registerAndEnd();
    // The login dialog's field and OK, then the main window in its place.
    void loginWith(ProgramRun& run, const XWindow& login, const QString& password, XWindow* mainWindow);
    // A refused password: the box, OK, and the login dialog still there.
    void loginRefused(ProgramRun& run, const XWindow& login, const QString& password);
    // The main window's close button, then the program's normal end.
    void closeMainAndExpectEnd(ProgramRun& run, const XWindow& mainWindow);
    void expectExit(ProgramRun& run, int code, int timeoutMs = 15000);

    // Offers the files on the clipboard as a file manager's copy does and
    // picks Paste from the task list's context menu.
    void pasteThroughMenu(ProgramRun& run, const XWindow& mainWindow, const QStringList& files);
    // Drags the files from the helper's window onto the task list; the
    // helper serves the data until the scenario ends.
    void dropOnTaskList(const XWindow& mainWindow, const QStringList& files);

    // Waits until done() holds or the program ends. The wait gives up only
    // after stallMs in which neither the encrypted folder (its entries, their
    // sizes and blocks) nor the program's output changed, so work that takes
    // long on a large file or a busy machine is waited for as long as it moves
    // (ten times stallMs at most).
    bool waitWhileWorking(ProgramRun& run, const std::function<bool()>& done, int stallMs = 30000);
    // Waits until the encrypted folder holds the containers of before and
    // files, and checks the originals and the containers' marks.
    void expectContainers(ProgramRun& run, const QList<PlainFile>& files, const QList<PlainFile>& before = {});
    // The INI's PassWord, and that every container of the encrypted folder
    // carries it as its check string.
    void expectContainersFollowIni(QString* digest = nullptr);
    QString iniValue(const QString& key) const;

    // A press on the table's first row until the decryption dialog answers.
    void openDecryption(ProgramRun& run, const XWindow& mainWindow, XWindow* dialog);
    // The first row with a password that does not open it: the refusal, the
    // folder unchanged.
    void decryptRefused(ProgramRun& run, const XWindow& mainWindow, const QString& password);
    // The first row with the right password: one container replaced by its
    // plain file, byte-identical to the original of that name.
    void decryptOne(ProgramRun& run, const XWindow& mainWindow, const QString& password,
                    const QList<PlainFile>& originals);

    // Neither the password nor the answer on the folders or in the output.
    void expectNoSecrets(ProgramRun& run, const QStringList& moreSecrets = {});

    static QByteArray uriList(const QStringList& files);

private:
    void endClipboardOwner();

    std::unique_ptr<QProcess> m_clipboardOwner;
    std::unique_ptr<ProgramRun> m_dragSource;
};
