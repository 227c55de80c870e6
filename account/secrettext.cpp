#include "account/secrettext.h"

#include <QLineEdit>

#include <algorithm>

void forgetText(QString& text)
{
    // A shared copy lives on elsewhere; only storage held here alone is ours to clear.
    if (text.isDetached())
        std::fill(text.begin(), text.end(), QChar(0));
    text.clear();
}

void clearSecretField(QLineEdit* field)
{
    // setText, unlike clear(), starts a fresh undo history.
    field->setText(QString());
}
