// Qt's own texts in Spanish: the translation beside the executable first, else Qt's own folder.
#include "ui/QtTranslations.h"

#include "support/Scripted.h"
#include "ui/QtTestApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

namespace ocnp::ui {
namespace {

using ocnp::testing::TempDir;

// Two cases for qtSpanishTranslator: a program folder that holds translations/qtbase_es.qm must
// load from there, and one without it must fall back to Qt's own translations folder.
TEST(QtTranslations, QtsOwnTextsAreSpanishFromBesideTheExecutableOrFromQt) {
    testing::qtApp();
    const QString system = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Both cases depend on this file: one copies it beside the program and the other reads it in
    // place.
    ASSERT_TRUE(QFile::exists(QDir(system).filePath(QStringLiteral("qtbase_es.qm"))))
        << "Qt's Spanish translation is not installed in " << system.toStdString();
    // portable gets a translations subfolder holding a copy of the file. bare stays empty, so the
    // lookup for it has to go on to Qt's folder.
    TempDir portable, bare;
    const QString beside = QDir(QString::fromStdString(portable.str())).filePath(QStringLiteral("translations"));
    ASSERT_TRUE(QDir().mkpath(beside));
    ASSERT_TRUE(QFile::copy(QDir(system).filePath(QStringLiteral("qtbase_es.qm")),
                            QDir(beside).filePath(QStringLiteral("qtbase_es.qm"))));
    struct Case {
        const char* what;
        QString executableFolder;
        QString expectedFolder;
    } cases[] = {
        {"a copy with its translations folder", QString::fromStdString(portable.str()), beside},
        {"an installed program", QString::fromStdString(bare.str()), system},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString from;
        // The folder the translator was loaded from comes back through `from`, e.g.
        // <portable>/translations for the first case and the system path for the second.
        std::unique_ptr<QTranslator> translator = qtSpanishTranslator(c.executableFolder, &from);
        ASSERT_TRUE(translator);
        EXPECT_EQ(from, c.expectedFolder);
        // What the operator reads in a text field's context menu and a message box's buttons.
        const struct {
            const char* context;
            const char* english;
            const char* spanish;
        } texts[] = {{"QLineEdit", "&Copy", "&Copiar"},
                     {"QLineEdit", "&Paste", "&Pegar"},
                     {"QPlatformTheme", "Cancel", "Cancelar"}};
        // The lookups go straight to the translator, which is not installed, so the application's
        // own texts are left as they were.
        for (const auto& t : texts)
            EXPECT_EQ(translator->translate(t.context, t.english).toStdString(), t.spanish) << t.english;
    }
}

TEST(QtTranslations, InstalledTheApplicationSpeaksSpanish) {
    testing::qtApp();
    // Precondition: no Spanish translator is installed yet. This keeps the later check from
    // passing only because an earlier test left one behind.
    ASSERT_EQ(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Copy"));
    ASSERT_TRUE(installQtSpanish());
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Copiar"));
    // The menu a right click on a text field opens, as the operator reads it.
    {
        QLineEdit field;
        field.setText(QStringLiteral("FV"));
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList shown;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) shown << a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
        for (const char* spanish : {"Deshacer", "Rehacer", "Cortar", "Copiar", "Pegar", "Borrar", "Seleccionar todo"})
            EXPECT_TRUE(shown.contains(QString::fromUtf8(spanish))) << spanish << " not in: "
                                                                    << shown.join(QStringLiteral(", ")).toStdString();
        for (const char* english : {"Undo", "Copy", "Paste"})
            EXPECT_FALSE(shown.contains(QString::fromUtf8(english))) << english;
    }
    // The other tests of this program read Qt's texts as written.
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

} // namespace
} // namespace ocnp::ui
