#pragma once
// Passwords and answers held in memory and in fields, let go without a trace.
#include <QString>

class QLineEdit;

// Overwrites a password held only here before letting it go.
void forgetText(QString& text);
// Empties a field without leaving the text in its undo history.
void clearSecretField(QLineEdit* field);
