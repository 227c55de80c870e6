#include "account/pwdloaddlg.h"

#include "account/pwdlook.h"
#include "platform/drive.h"
#include "platform/encryptedfolder.h"
#include "ui/common/uitexts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

std::atomic<const CryptFileOps*> g_testFileOps {nullptr};

// Names shown in the warning: its box has room for one and the count.
constexpr int kNamesShown = 1;
constexpr int kNameLength = 30;

QString shortName(const QString& name)
{
    if (name.size() <= kNameLength)
        return name;
    const int half = (kNameLength - 1) / 2;
    return name.left(half) + QChar(0x2026) + name.right(kNameLength - 1 - half);
}

// Each container's one line says what came of it.
const char* outcomeWords(DigestRewriteOutcome outcome)
{
    switch (outcome) {
    case DigestRewriteOutcome::Rewritten:
        return "rewritten";
    case DigestRewriteOutcome::Skipped:
        return "left alone (another password)";
    case DigestRewriteOutcome::Failed:
        return "NOT rewritten";
    case DigestRewriteOutcome::NotOnDrive:
        return "written, then not found on the drive: still on the old password";
    case DigestRewriteOutcome::Misplaced:
        return "written, then found elsewhere in the file on the drive: put back as it was";
    case DigestRewriteOutcome::NotPutBack:
        return "written, then found changed on the drive, and it could NOT be put back as it was";
    case DigestRewriteOutcome::NotSynced:
        return "written, then the drive could not be synced: still on the old password";
    case DigestRewriteOutcome::NotTried:
        return "NOT rewritten (the rewrite had stopped)";
    }
    return "NOT rewritten";
}

} // namespace

pwdLoadDlg::pwdLoadDlg(QWidget* parent, QString diskLetter, QString oldDigest, QString newDigest)
    : parentDlg(parent)
    , diskLetter(std::move(diskLetter))
    , newDigest(std::move(newDigest))
    , oldDigest(std::move(oldDigest))
{
    olderDigests = QStringList {this->oldDigest};
    initUI();
}

pwdLoadDlg::pwdLoadDlg(QWidget* parent, QString diskLetter, QStringList oldDigests, QString newDigest)
    : parentDlg(parent)
    , diskLetter(std::move(diskLetter))
    , newDigest(std::move(newDigest))
    , oldDigest(oldDigests.value(0))
    , olderDigests(std::move(oldDigests))
{
    initUI();
}

pwdLoadDlg::~pwdLoadDlg()
{
    if (timer)
        timer->stop();
    delete timer;
    delete tipLabel;
}

void pwdLoadDlg::setFileOpsForTesting(const CryptFileOps* ops)
{
    g_testFileOps = ops;
}

QString pwdLoadDlg::waitingText(int language)
{
    return Function::GetExtraText(TextPasswordChanging, language);
}

QString pwdLoadDlg::failureText(int language, const QStringList& names)
{
    QStringList lines;
    for (int i = 0; i < names.size() && i < kNamesShown; ++i)
        lines.append(shortName(names.at(i)));
    if (names.size() > kNamesShown)
        lines.append(Function::GetExtraText(TextMoreFiles, language).arg(names.size() - kNamesShown));
    return Function::GetExtraText(TextDigestsPending, language).arg(lines.join(QLatin1Char('\n')));
}

QString pwdLoadDlg::failureText() const
{
    QStringList names;
    for (const std::string& name : m_report.failedNames)
        names.append(QFile::decodeName(QByteArray::fromStdString(name)));
    // Nothing could be looked at: every container there is concerned.
    if (!m_report.digestsValid || !m_report.folderListed)
        names.prepend(QDir::toNativeSeparators(platform::encryptedFolder(diskLetter)));
    return failureText(Function::GetLanguage(), names);
}

void pwdLoadDlg::initUI()
{
    setStyleSheet(QStringLiteral("QDialog{background-image:url(:/res/pwd/updatePwdBkg.png);border-radius:5px;}"));
    resize(imageSize(QStringLiteral(":/res/pwd/updatePwdBkg.png")));

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &pwdLoadDlg::onTimeOut);
    timer->setTimerType(Qt::PreciseTimer);
    timer->start(3);

    tipLabel = new QLabel(this);
    tipLabel->setStyleSheet(labelStyle());
    const bool english = Function::GetLanguage() == LanguageEnglish;
    tipLabel->setText(waitingText(Function::GetLanguage()));
    const int x = english ? (width() - tipLabel->width()) * 45 / 100 : (width() - tipLabel->width()) / 2;
    const int y = height() * 62 / 100;
    // The font the window prepares for its line, so that it reads as the
    // other password windows do.
    applyPwdFont(tipLabel, workFont, windowFontFamily(), 15);
    tipLabel->adjustSize();
    tipLabel->move(x, y);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(Qt::white);
    shadow->setBlurRadius(10);
    tipLabel->setGraphicsEffect(shadow);

    connect(this, &pwdLoadDlg::sigCloseDlg, this, &pwdLoadDlg::onCloseDlg);
    emit sigCloseDlg();

    rewriteCheckStrings();
    workDone = true;
}

void pwdLoadDlg::rewriteCheckStrings()
{
    const QString folder = platform::encryptedFolder(diskLetter);
    qDebug().noquote() << "password check strings of" << QDir::toNativeSeparators(folder) << "being rewritten";
    std::vector<std::string> olds;
    for (const QString& digest : qAsConst(olderDigests))
        olds.push_back(digest.toStdString());
    // Listed and rewritten through the folder's descriptor alone (no path
    // built from it, so no /proc), never through a link at Quorl or encrypt.
    const platform::EncryptedFolder opened =
        platform::openEncryptedFolder(QFile::encodeName(diskLetter).constData(), platform::FolderUse::Open);
    if (!opened && opened.fault() != platform::FolderFault::Missing)
        qDebug().noquote() << QFile::decodeName(QByteArray::fromStdString(platform::folderFaultText(opened)));
    const auto log = [](const std::string& name, DigestRewriteOutcome outcome) {
        qDebug().noquote() << QFile::decodeName(QByteArray::fromStdString(name)) << outcomeWords(outcome);
    };
    if (opened) {
        m_report = rewriteContainerDigestsAt(opened.fd(), olds, newDigest.toStdString(), g_testFileOps.load(), log);
    } else {
        // Nothing looked at: no folder holds no container, and behind any
        // other refusal every container stays pending.
        m_report = DigestRewriteReport();
        m_report.digestsValid =
            isDigestText(newDigest.toStdString()) && std::all_of(olds.begin(), olds.end(), isDigestText);
        if (opened.fault() != platform::FolderFault::Missing) {
            m_report.folderListed = false;
            m_report.folderError = opened.error() ? opened.error() : ENOTDIR;
        }
    }
    if (!m_report.digestsValid)
        qDebug("password check strings not rewritten: a digest is malformed");
    if (!m_report.folderListed)
        qDebug("encrypted folder could not be listed: errno %d", m_report.folderError);
    if (m_report.stopped)
        qDebug("password check strings: the rewrite stopped, the drive did not keep a header write as written");
    qDebug("password check strings: %d rewritten, %d left alone, %d failed", m_report.rewritten, m_report.skipped,
           m_report.failed);
}

void pwdLoadDlg::advanceRing()
{
    ++angle;
    if (angle == 360) {
        angle = 0;
        if (workDone) {
            timer->stop();
            close();
        }
    }
    update();
}

void pwdLoadDlg::onTimeOut()
{
    advanceRing();
}

void pwdLoadDlg::onCloseDlg()
{
    advanceRing();
    repaint();
    // Let the windows already on screen repaint before the loop blocks.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void pwdLoadDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(width() / 2, height() * 39 / 100);
    const qreal scale = qreal(std::min(width(), height())) / 200.0;
    painter.scale(scale, scale);

    QPainterPath outer;
    outer.moveTo(0, 0);
    outer.arcTo(QRectF(-21, -21, 42, 42), 0, 270);
    QPainterPath inner;
    inner.addEllipse(QRectF(-17, -17, 34, 34));
    const QPainterPath ring = outer.subtracted(inner);

    painter.setBrush(QColor(0x00, 0x3C, 0xA6));
    painter.setPen(Qt::NoPen);
    painter.rotate(angle);
    painter.fillPath(ring, painter.brush());
}
