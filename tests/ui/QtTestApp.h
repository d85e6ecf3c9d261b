#pragma once
// Shared pieces of the window tests: one QApplication on the offscreen platform, a way to act on the
// next modal window from inside its exec(), a list's cells read by their column's header, and optional
// snapshots.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace ocnp::ui::testing {

inline QApplication& qtApp() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs `act` on the next modal window as soon as it is up. When `act` returns false (it could not do
// what the test wanted) the window is ended anyway, so that a failing test never hangs in exec().
inline void onNextModal(std::function<bool(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ticks] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            if (++*ticks > 1000) {
                ADD_FAILURE() << "no modal window appeared";
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        if (!act(modal)) {
            ADD_FAILURE() << "could not act on the modal window " << modal->objectName().toStdString();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(0);
        }
    });
    timer->start();
}

// Lets events run until `done` holds or the time is up; returns `done()`.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    return done();
}

// The column headed `header` in `view`, found by its name ignoring case as the viewer finds its columns; a
// view without one fails the test (the exception names the header).
inline int columnNamed(const QAbstractItemView* view, const char* header) {
    const QAbstractItemModel* model = view->model();
    const QString wanted = QString::fromUtf8(header);
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString().compare(wanted, Qt::CaseInsensitive) == 0)
            return c;
    throw std::out_of_range(std::string("the view has no column headed ") + header);
}

// The text `view` shows in `row` under the column headed `header`.
inline QString cellNamed(const QAbstractItemView* view, int row, const char* header) {
    return view->model()->index(row, columnNamed(view, header)).data().toString();
}

// With OCNP_UI_SNAPSHOT_DIR set, the window is saved there as <name>.png to be looked at.
inline void saveSnapshot(QWidget& window, const char* name) {
    const QString dir = qEnvironmentVariable("OCNP_UI_SNAPSHOT_DIR");
    if (dir.isEmpty()) return;
    window.grab().save(QDir(dir).filePath(QString::fromUtf8(name) + QStringLiteral(".png")));
}

} // namespace ocnp::ui::testing
