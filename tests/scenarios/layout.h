#pragma once
// Where the scenarios press: the dialogs lay their children out in per cent
// of the window (truncated) plus fixed image sizes. The figures are those of
// the Simplified Chinese layout, the one a fresh drive starts with.
#include <QPoint>
#include <QSize>
#include <QString>

struct Spot
{
    const char* window; // class name in the shown line
    const char* name;
    double xPercent; // left edge: window width × xPercent / 100, truncated ...
    int xOffset;     // ... plus this
    double yPercent;
    int yOffset;
    int width; // the element's size; the spot is its centre
    int height;
};

// Top left of an element at per cent p of a window dimension d.
inline int percentOfWindow(int d, double p)
{
    return static_cast<int>(d * p / 100.0);
}

// clang-format off
inline const Spot kSpots[] = {
    // Registration: fields at (56 %, 42 % / 50 %), 251 × 36 (lineEditBkg.png).
    {"pwdRegDlg", "password",   56, 0,    42, 0,   251, 36},
    {"pwdRegDlg", "confirm",    56, 0,    50, 0,   251, 36},
    // Level boxes at x 56 %, y 66 / 70 / 76 %, 11 × 11 (checkBox0.png).
    {"pwdRegDlg", "level0",     56, 0,    66, 0,   11, 11},
    {"pwdRegDlg", "level1",     56, 0,    70, 0,   11, 11},
    {"pwdRegDlg", "level2",     56, 0,    76, 0,   11, 11},
    // OK at (61 %, 59.5 %), btnOk0.png 58 × 21 with 3 more in height.
    {"pwdRegDlg", "ok",         61, 0,    59.5, 0, 58, 24},
    {"pwdRegDlg", "cancel",     73.5, 0,  59.5, 0, 58, 24},
    // Title buttons: close at (99 % − 29, 1 %), 29 × 26.
    {"pwdRegDlg", "close",      99, -29,  1, 0,    29, 26},

    // Security question: combo box and answer at the caption's width (30 %)
    // plus 12 %, y 34 % and 47 %; OK at (47 %, 65 %), 65 × 28.
    {"pwdProDlg", "question",   42, 0,    34, 0,   251, 36},
    {"pwdProDlg", "answer",     42, 0,    47, 0,   251, 36},
    {"pwdProDlg", "ok",         47, 0,    65, 0,   65, 28},
    {"pwdProDlg", "cancel",     59, 0,    65, 0,   65, 28},

    // Login: field at (36 %, 45 %); OK at 37 % after two 81-wide buttons, y 55 %.
    {"pwdLoginDlg", "password", 36, 0,    45, 0,   251, 36},
    {"pwdLoginDlg", "ok",       37, 162,  55, 0,   81, 26},
    {"pwdLoginDlg", "close",    99, -29,  1, 0,    29, 26},
    // Forget at 36 %, Change at 36.5 % after Forget's 81, y 55 %.
    {"pwdLoginDlg", "forget",   36, 0,    55, 0,   81, 26},
    {"pwdLoginDlg", "change",   36.5, 81, 55, 0,   81, 26},

    // Change password: fields at 14 % plus the 30 % captions (255), y 35 /
    // 46 / 57 %; OK at (48 %, 70 %), 58 × 26.
    {"pwdUpdateDlg", "old",     14, 255,  35, 0,   251, 36},
    {"pwdUpdateDlg", "new",     14, 255,  46, 0,   251, 36},
    {"pwdUpdateDlg", "confirm", 14, 255,  57, 0,   251, 36},
    {"pwdUpdateDlg", "ok",      48, 0,    70, 0,   58, 26},

    // Forgotten password: the security question's rows; OK 58 × 26.
    {"pwdForgetDlg", "question", 42, 0,   34, 0,   251, 36},
    {"pwdForgetDlg", "answer",  42, 0,    47, 0,   251, 36},
    {"pwdForgetDlg", "ok",      47, 0,    65, 0,   58, 26},

    // Settings: the page stack at (12 %, 25 %); in its 655 × 294 page the
    // boxes stand at (241, 97) and (241, 158), 251 × 36; OK at (54 %, 76 %).
    {"settingsDlg", "language", 12, 241,  25, 97,  251, 36},
    {"settingsDlg", "cipher",   12, 241,  25, 158, 251, 36},
    {"settingsDlg", "ok",       54, 0,    76, 0,   65, 28},

    // Main window: close at (99 % − 29, 1 %); the task list at (5 %, 10 %),
    // 90 % × 45 %; the folder table right of the splitter at (5 %, 55 %),
    // the first row just below its header (about 25 px), near the right end.
    {"mainDlg", "close",        99, -29,  1, 0,    29, 26},
    {"mainDlg", "settings",     99, -87,  1, 0,    29, 26},
    {"mainDlg", "taskList",     5, 0,     10, 0,   765, 270},
    {"mainDlg", "folderRow0",   95, -80,  55, 30,  0, 16},

    // Message boxes (333 × 181): OK at (45 %, 65 %), the extended box's at
    // (45 %, 70 %), 58 × 21.
    {"msgDlg", "ok",            45, 0,    65, 0,   58, 21},
    {"msgDlgEx", "ok",          45, 0,    70, 0,   58, 21},
    // The extended box's own close button at (90 %, 5 %), 13 × 11.
    {"msgDlgEx", "close",       90, 0,    5, 0,    13, 11},

    // Decryption dialog (333 × 181): the field, 52 % × 69 % of 251 × 36,
    // centred at y 40 %; the button, 58 × 21, centred at y 72 %.
    {"decryptDlg", "password",  50, -65,  40, 0,   130, 24},
    {"decryptDlg", "ok",        50, -29,  72, 0,   58, 21},
};
// clang-format on

// The centre of a named element in a window of the given size.
inline QPoint spotIn(const QString& window, const QString& name, QSize windowSize)
{
    for (const Spot& s : kSpots) {
        if (window == QLatin1String(s.window) && name == QLatin1String(s.name))
            return QPoint(percentOfWindow(windowSize.width(), s.xPercent) + s.xOffset + s.width / 2,
                          percentOfWindow(windowSize.height(), s.yPercent) + s.yOffset + s.height / 2);
    }
    qFatal("no spot %s.%s in the layout table", qPrintable(window), qPrintable(name));
    return QPoint();
}
