#pragma once
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

// Window geometry is laid out in per cent of the window, truncated.
inline int percentOf(int dimension, int percent)
{
    return dimension * percent / 100;
}

// For the few places laid out in fractional per cent.
inline int percentOf(int dimension, double percent)
{
    return static_cast<int>(dimension * percent / 100.0);
}

template <typename X, typename Y>
QPoint percentPoint(const QSize& size, X xPercent, Y yPercent)
{
    return QPoint(percentOf(size.width(), xPercent), percentOf(size.height(), yPercent));
}

// Windows and buttons take the size of their pictures.
inline QSize imageSize(const QString& path)
{
    return QPixmap(path).size();
}
