#pragma once
#include <QByteArray>
#include <QString>

// Results of the password and answer judges; the names are the design's.
enum PwdResult {
    PWD_OK = 0,
    PWD_EMPTY = 1,
    PWD_BAD_LENGTH = 2,
    PWD_ILLEGAL_CHAR = 3,
    PWD_WRONG = 4,
};

// The judges that read the configuration do so afresh at every call; none
// writes anything.
// Login mode (a PassWord is stored): first = stored digest, second = typed.
// Registration mode: first = new password, second = its confirmation.
int CheckPwd(QString first, QString second, int level);
// The judges when the INI's level is none of 0, 1, 2 (damaged or edited by
// hand): OK when one level's judge accepts, else level 0's answer. At login
// the right password is never locked out; a change takes only a password
// such a login opens.
int CheckPwdAtAnyLevel(const QString& first, const QString& second);
int CheckUpdatePwdAtAnyLevel(const QString& first, const QString& second);
// A new password and its confirmation at registration, whatever is stored:
// a reset keeps the old digest stored while the new password is chosen.
int CheckNewPwd(const QString& first, const QString& second, int level);
// A new password and its confirmation when the password is changed.
int CheckUpdatePwd(QString first, QString second, int level);
// A security answer; with compare, against the stored "Question%1".
int CheckProNo(bool compare, int question, QString answer);
// True when the configuration holds a password digest.
bool CheckRegisterFlag();

namespace Function {
// The stored form of a password or answer: 32 upper-case hex characters.
// text is the local 8-bit form; only the bytes before a NUL count.
QString GetPwdDigest(const QByteArray& text);
} // namespace Function
