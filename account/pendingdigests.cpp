#include "account/pendingdigests.h"

#include "app/configvalues.h"
#include "account/pwdloaddlg.h"
#include "app/function.h"
#include "engine/digestrewrite.h"
#include "ui/common/msgdlg.h"

#include <QDebug>

namespace {

// The pending digests as their key holds them.
QString digestListText(const QStringList& digests)
{
    return digests.join(QLatin1Char(','));
}

// Nothing left pending: the key goes.
void dropPendingKey()
{
    if (writeConfigs({{ConfigKey::PendingDigest, QVariant()}}) != 0)
        qDebug("pending password digests could not be removed: they are looked at again at the next login");
}

} // namespace

QString pendingDigestKey()
{
    return configKeyText(ConfigKey::PendingDigest);
}

QStringList storedPendingDigests()
{
    const QVariant stored = readConfig(ConfigKey::PendingDigest);
    if (!stored.isValid())
        return {};
    // Written as one text; a hand-edited line without quotes reads as a list.
    const QString text =
        stored.type() == QVariant::StringList ? digestListText(stored.toStringList()) : stored.toString();
    if (text.isEmpty())
        return {};
    const QStringList digests = text.split(QLatin1Char(','));
    for (const QString& digest : digests) {
        if (!isDigestText(digest.toStdString())) {
            qDebug().noquote() << pendingDigestKey() << "ignored: it is not a list of password digests";
            return {};
        }
    }
    return digests;
}

QStringList pendingAfterChange(const QStringList& pending, const QString& oldDigest, const QString& newDigest)
{
    QStringList after;
    for (const QString& digest : pending + QStringList {oldDigest}) {
        if (digest != newDigest && isDigestText(digest.toStdString()) && !after.contains(digest))
            after.append(digest);
    }
    return after;
}

PasswordStore storeNewPassword(const QString& disk, const QString& oldDigest, const QString& newDigest,
                               const ConfigValues& extra, QString* warningText)
{
    const QStringList pending = pendingAfterChange(storedPendingDigests(), oldDigest, newDigest);
    ConfigValues values {{ConfigKey::PassWord, newDigest}};
    values += extra;
    values.append({ConfigKey::PendingDigest, pending.isEmpty() ? QVariant() : QVariant(digestListText(pending))});
    if (writeConfigs(values) != 0)
        return PasswordStore::NotStored; // the containers still match the stored password
    qDebug("new password stored");
    pwdLoadDlg load(nullptr, disk, pending, newDigest);
    load.exec();
    if (!load.rewriteComplete()) {
        *warningText = load.failureText();
        return PasswordStore::Pending;
    }
    if (!pending.isEmpty())
        dropPendingKey();
    return PasswordStore::Complete;
}

bool finishPendingRewrite(const QString& disk, const QString& currentDigest, QWidget* parent)
{
    const QStringList pending = storedPendingDigests();
    if (pending.isEmpty())
        return true;
    qDebug("containers left on an earlier password: turning them to the current one");
    pwdLoadDlg load(nullptr, disk, pending, currentDigest);
    load.exec();
    if (!load.rewriteComplete()) {
        msgDlgEx box(parent, load.failureText(), MsgWarning);
        box.exec();
        return false;
    }
    dropPendingKey();
    return true;
}
