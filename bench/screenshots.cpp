// The pictures of the README: each window built offscreen, in Simplified
// Chinese and in English, and saved from its own grab (no window manager, no
// compositor: the translucent corners stay transparent).
//
//   screenshots [OUTPUT_FOLDER]
//
// Without an argument the images go to docs/screenshots/ of the source tree.
// The drives, configuration and runtime folder are temporary.
#include "benchsupport.h"

#include "account/pwdlogindlg.h"
#include "account/pwdregdlg.h"
#include "account/pwdrules.h"
#include "app/configvalues.h"
#include "app/function.h"
#include "mainwindow/dcustomtableview.h"
#include "mainwindow/maindlg.h"
#include "platform/drive.h"
#include "tasks/decryptdlg.h"
#include "tasks/ecustomtablewidget.h"
#include "ui/common/msgdlg.h"
#include "ui/common/settingsdlg.h"
#include "ui/common/uitexts.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#ifndef QUORL_SCREENSHOT_DIR
// The default output folder can be replaced at build time by defining QUORL_SCREENSHOT_DIR.
#define QUORL_SCREENSHOT_DIR "docs/screenshots"
#endif

namespace {

const QString kPassword = QStringLiteral("Example-2024");

// Events keep being processed until ms milliseconds have passed, each pass capped at 10 ms, so
// layouts and paints are done before a grab.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// done is checked before each event pass, so a condition that is already true returns at once;
// false comes back only once more than ms has elapsed.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The sizes of all written PNGs add up here for the total line printed at the end.
qint64 g_totalBytes = 0;

// The window is shown and given 300 ms to settle, then grabbed from its own rendering and written
// as name.png under folder, with its byte size added to g_totalBytes. Hiding it afterwards keeps
// it out of the next shot.
bool save(QWidget* window, const QString& folder, const QString& name)
{
    window->show();
    settle(300);
    const QImage image = window->grab().toImage();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    // Quality 0 is the strongest compression.
    if (!image.save(path, "PNG", 0)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    const qint64 bytes = QFileInfo(path).size();
    g_totalBytes += bytes;
    std::printf("  %-24s %4dx%-4d %7.1f KiB\n", qPrintable(name + QStringLiteral(".png")), image.width(),
                image.height(), double(bytes) / 1024.0);
    window->hide();
    return true;
}

// Every line edit in password mode gets kPassword, so the grabbed fields show masked content
// rather than empty boxes.
void fillPasswords(QWidget* window)
{
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        if (edit->echoMode() == QLineEdit::Password)
            edit->setText(kPassword);
    }
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Byte i is seed + (i*31) % 251, so seed 1 gives 1, 32, 63, … and the content is the same on every
// run.
QByteArray filler(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 31) % 251);
    return bytes;
}

// A drive of its own for one language: configuration, a few files to drop.
QStringList prepareDrive(const QString& base, const QString& tag, int language)
{
    // Each language gets its own drive folder, drive-zh or drive-en, set in g_Disk before the
    // configuration is initialised and the language is written.
    g_Disk = platform::normaliseDrive(base + QStringLiteral("/drive-") + tag);
    QDir().mkpath(g_Disk);
    Function::initConfigFile(Function::ConfigFolderPath());
    writeConfig(ConfigKey::Language, QString::number(language));
    Function::SetLanguage(language);
    const QString inputs = base + QStringLiteral("/inputs-") + tag;
    QDir().mkpath(inputs);
    // Language 2 gets English file names and any other value Chinese ones; main passes only 0 and
    // 2.
    const QStringList names = language == 2
        ? QStringList {QStringLiteral("Annual report 2024.pdf"), QStringLiteral("holiday.jpg"),
                       QStringLiteral("contacts.xlsx"), QStringLiteral("notes.txt")}
        : QStringList {QStringLiteral("年度报告.pdf"), QStringLiteral("假期照片.jpg"), QStringLiteral("通讯录.xlsx"),
                       QStringLiteral("笔记.txt")};
    // One size per name by index, from 2400000 bytes down to 3200.
    const int sizes[] = {2400000, 850000, 64000, 3200};
    QStringList files;
    for (int i = 0; i < names.size(); ++i) {
        const QString path = inputs + QLatin1Char('/') + names.at(i);
        writeFile(path, filler(sizes[i], char(i + 1)));
        files << path;
    }
    return files;
}

// The order of the shots matters: registration comes before a password digest is stored, and login
// after. Then come settings, a warning box, the main window after dropping the files, and the
// decrypt dialog for the first file's container.
bool shootLanguage(const QString& base, const QString& out, const QString& tag, int language)
{
    const QStringList files = prepareDrive(base, tag, language);
    bool ok = true;

    // Registration: no password stored yet.
    {
        pwdRegDlg dialog(nullptr, false);
        fillPasswords(&dialog);
        // save is called before the && ok, so every shot is still taken after an earlier one
        // failed.
        ok = save(&dialog, out, QStringLiteral("register-") + tag) && ok;
    }
    // Storing the digest between the two shots gives the login dialog a password to check against.
    writeConfig(ConfigKey::PassWord, Function::GetPwdDigest(kPassword.toLocal8Bit()));
    {
        pwdLoginDlg dialog(nullptr);
        fillPasswords(&dialog);
        ok = save(&dialog, out, QStringLiteral("login-") + tag) && ok;
    }
    {
        settingsDlg dialog(nullptr);
        ok = save(&dialog, out, QStringLiteral("settings-") + tag) && ok;
    }
    {
        msgDlgEx box(nullptr, Function::GetUiText(TextCloseWhileEncrypting), MsgWarning);
        ok = save(&box, out, QStringLiteral("message-") + tag) && ok;
    }

    // The main window: three files encrypted and listed, one still in the
    // intake as the last drop's row.
    mainDlg window(nullptr, g_Disk, QStringLiteral("aes256"), kPassword);
    window.show();
    settle(200);
    bench::dropOn(&window, files);
    // Allows up to 60 s for encryption and then 10 s for the table to list one row per dropped
    // file.
    if (!waitFor([&] { return !window.taskList()->isEncrypting(); }, 60000)) {
        std::fprintf(stderr, "the encryption did not end\n");
        ok = false;
    }
    const int expected = int(files.size());
    if (!waitFor([&] { return window.folderTable()->model()->rowCount() >= expected; }, 10000)) {
        std::fprintf(stderr, "the table lists %d rows, not %d\n", window.folderTable()->model()->rowCount(), expected);
        ok = false;
    }
    settle(500); // the tree's background listing
    ok = save(&window, out, QStringLiteral("main-") + tag) && ok;

    {
        const QString container =
            platform::encryptedFolder(g_Disk) + QFileInfo(files.first()).fileName() + QStringLiteral(".quorl");
        decryptDlg dialog(nullptr, g_Disk, QStringLiteral("aes256"), container);
        fillPasswords(&dialog);
        ok = save(&dialog, out, QStringLiteral("decrypt-") + tag) && ok;
    }
    window.slotBtnCloseFun();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // argv[1] overrides the default output folder, and either one is made absolute.
    const QString out =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QUORL_SCREENSHOT_DIR)).absolutePath();
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/screenshots-XXXXXX"));
    if (!root.isValid() || !QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create the folders\n");
        return 1;
    }
    const QString base = root.path();
    if (!bench::keepRunInside(base, QStringLiteral("drive-zh")))
        return 1;
    // The pictures show the windows at 100 %, as the start-up sets it.
    qputenv("QT_SCALE_FACTOR", "1");
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    bench::prepareApplication(true);

    std::printf("writing to %s\n", qPrintable(out));
    // Chinese first, then English; the call comes before && ok, so the English shots run even if
    // the Chinese ones failed.
    bool ok = shootLanguage(base, out, QStringLiteral("zh"), 0);
    ok = shootLanguage(base, out, QStringLiteral("en"), 2) && ok;
    std::printf("  %-24s %21.1f KiB\n", "total", double(g_totalBytes) / 1024.0);
    setMessageBoxAnswerForTesting(nullptr);
    return ok ? 0 : 1;
}
