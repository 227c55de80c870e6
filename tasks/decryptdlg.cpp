#include "tasks/decryptdlg.h"

#include "engine/conversion.h"
#include "engine/wipe.h"
#include "tasks/decryptworker.h"
#include "ui/common/geometry.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

namespace {

// The longest password the rules allow.
constexpr int kPasswordMaxLength = 18;

} // namespace

decryptDlg::decryptDlg(QWidget* parent, QString diskLetter, QString algorithms, QString filePath)
    : parentDlg(parent)
    , m_diskLetter(std::move(diskLetter))
    , m_cipher(std::move(algorithms))
    , m_filePath(std::move(filePath))
{
    initUi();
}

decryptDlg::~decryptDlg()
{
    // The field goes first so that the password text is held here only.
    delete m_pwdEdit;
    m_pwdEdit = nullptr;
    if (m_workerThread) {
        if (m_worker)
            m_worker->stopWork();
        m_workerThread->quit();
        m_workerThread->wait();
        delete m_workerThread;
        m_workerThread = nullptr;
    }
    if (!m_passWord.isEmpty() && m_passWord.isDetached())
        wipeMemory(m_passWord.data(), size_t(m_passWord.size()) * sizeof(QChar));
}

void decryptDlg::initUi()
{
    const QSize size = imageSize(QStringLiteral(":/res/tip/msgBkg.png"));
    const int w = size.width();
    const int h = size.height();
    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/res/tip/msgBkg.png);border-radius:5px;}"));
    resize(size);
    if (QWidget* target = findPlacementTarget(
            {QStringLiteral("pwdRegDlg"), QStringLiteral("pwdLoginDlg"), QStringLiteral("mainDlg")}))
        centreOver(this, target);
    const int language = Function::GetLanguage();

    m_closeButton = addTipCloseButton(this);
    connect(m_closeButton, &QPushButton::clicked, this, &decryptDlg::slotBtnCloseFun);

    m_promptLabel = new QLabel(Function::GetUiText(TextEnterPassword), this);
    m_promptLabel->setStyleSheet(labelStyle());
    m_promptLabel->setAlignment(Qt::AlignCenter);

    m_pwdEdit = new QLineEdit(this);
    m_pwdEdit->setStyleSheet(QStringLiteral(
        "QLineEdit{background:transparent;border-image:url(:/res/pwd/lineEditBkg.png);border-style:solid;"
        "color:#003DA6;border-color:#232423;}"));
    m_pwdEdit->setEchoMode(QLineEdit::Password);
    m_pwdEdit->setAlignment(Qt::AlignCenter);
    m_pwdEdit->setMaxLength(kPasswordMaxLength);
    m_pwdEdit->installEventFilter(this);
    const QSize fieldImage = imageSize(QStringLiteral(":/res/pwd/lineEditBkg.png"));
    m_pwdEdit->resize(percentOf(fieldImage.width(), 52), percentOf(fieldImage.height(), 69));

    m_progressLabel = new QLabel(Function::GetUiText(TextDecryptionIn), this);
    m_progressLabel->setStyleSheet(labelStyle());
    m_progressLabel->setAlignment(Qt::AlignCenter);
    m_progressLabel->hide();

    m_okButton = new QPushButton(Function::GetUiText(TextDecrypt), this);
    m_okButton->setStyleSheet(pictureButtonStyle(QStringLiteral(":/res/tip/btnOk"), QStringLiteral("color:#003DA6;"),
                                                 QStringLiteral(" color:white;")));
    m_okButton->installEventFilter(this);
    m_okButton->resize(imageSize(QStringLiteral(":/res/tip/btnOk0.png")));
    connect(m_okButton, &QPushButton::clicked, this, &decryptDlg::slotDecryptionTask);

    const bool english = language == LanguageEnglish;
    m_promptLabel->resize(percentOf(w, english ? 60 : 30), percentOf(h, 20));
    m_promptLabel->move((w - m_promptLabel->width()) / 2, percentOf(h, 20));
    setFontStyle(m_font, windowFontFamily(), 9, 57);
    m_promptLabel->setFont(m_font);

    m_pwdEdit->move((w - m_pwdEdit->width()) / 2, percentOf(h, 40));
    setFontStyle(m_font, m_chineseFamily, 10, 57);
    m_pwdEdit->setFont(m_font);

    m_progressLabel->move(percentOf(w - m_progressLabel->width(), english ? 50 : 59), percentOf(h, 59));
    setFontStyle(m_font, m_chineseFamily, 9, 57);
    m_progressLabel->setFont(m_font);

    m_okButton->move((w - m_okButton->width()) / 2, percentOf(h, 72));
    setFontStyle(m_font, m_chineseFamily, 9, 57);
    m_okButton->setFont(m_font);

    m_workerThread = new QThread(this);
}

void decryptDlg::slotBtnCloseFun()
{
    if (m_busy)
        m_closeButton->setEnabled(false);
    else
        close();
    if (m_done)
        close();
}

void decryptDlg::slotDecryptionTask()
{
    m_passWord = m_pwdEdit->text();
    if (m_passWord.isEmpty()) {
        msgDlgEx box(nullptr, Function::GetUiText(TextPasswordEmpty), MsgWarning);
        box.exec();
        return;
    }
    m_pwdEdit->setEnabled(false);
    m_okButton->setEnabled(false);
    if (!m_worker) {
        m_worker = new decryptWorker;
        m_worker->moveToThread(m_workerThread);
        connect(m_workerThread, &QThread::finished, m_worker, &QObject::deleteLater);
        connect(m_workerThread, &QThread::finished, this, &decryptDlg::setWorkerNullptr);
        connect(m_worker, &decryptWorker::sigDecryptResult, this, &decryptDlg::slotDecryptResult);
        connect(this, &decryptDlg::sigStartDecryptionWork, m_worker, &decryptWorker::startDecryptionWork);
        m_workerThread->start(QThread::InheritPriority);
    }
    m_okButton->hide();
    m_busy = true;
    m_closeButton->setEnabled(false);
    emit sigStartDecryptionWork(m_diskLetter, m_cipher, m_passWord, m_filePath);
}

void decryptDlg::setWorkerNullptr()
{
    m_worker = nullptr;
}

void decryptDlg::endWork()
{
    m_busy = false;
    m_progressLabel->hide();
    m_closeButton->setEnabled(true);
    m_pwdEdit->setEnabled(true);
    m_okButton->setEnabled(true);
}

void decryptDlg::slotDecryptResult(int nProgressValue, int nErrorCode)
{
    if (nProgressValue >= 0 && nErrorCode <= 0) {
        m_busy = true;
        m_closeButton->setEnabled(false);
        m_progressLabel->setText(Function::GetUiText(TextDecryptionIn) + QStringLiteral(" %1%").arg(nProgressValue));
        m_progressLabel->show();
        m_progressLabel->adjustSize();
        if (nProgressValue == 100) {
            m_done = true;
            endWork();
            msgDlgEx box(nullptr, Function::GetUiText(TextDecryptSucceeded), MsgSuccess);
            box.exec();
            close();
        }
        return;
    }
    endWork();
    close();
    // A file under the plain name is never replaced: say so, so that the user
    // knows to move it aside; every other failure reads alike.
    const unsigned int text = nErrorCode == CRYPT_ERR_TARGET_EXISTS ? TextDestinationExists : TextDecryptFailed;
    msgDlgEx box(nullptr, Function::GetUiText(text), MsgWarning);
    box.exec();
}

void decryptDlg::reject()
{
    if (m_busy)
        return;
    parentDlg::reject();
}
