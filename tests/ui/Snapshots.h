#pragma once
// Pictures of widgets saved into the build folder for a reviewer to look at (QUAVELLA_TEST_OUTPUT).
// A run at another scale factor saves its own copies, named with the pixel ratio ("-x2").

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace quavella::testing {

inline QString snapshotPath(const QString& name) {
    const QString dir = qEnvironmentVariable("QUAVELLA_TEST_OUTPUT", QDir::tempPath());
    const qreal ratio = qApp->devicePixelRatio();
    const QString suffix = ratio == 1.0 ? QString() : QStringLiteral("-x%1").arg(ratio);
    return QDir(dir).filePath(name + suffix + ".png");
}

inline void snapshot(QWidget& widget, const QString& name) { widget.grab().save(snapshotPath(name)); }

}  // namespace quavella::testing
