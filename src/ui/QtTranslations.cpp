/*
 * Finds Qt's Spanish base translation and installs it into the running application, which then
 * owns it.
 */
#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace ocnp::ui {

std::unique_ptr<QTranslator> qtSpanishTranslator(const QString& executableFolder, QString* loadedFrom) {
    const QString folders[] = {QDir(executableFolder).filePath(QStringLiteral("translations")),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    // Folders are tried in order, the one beside the executable first; each try uses a fresh
    // translator, and `loadedFrom` is written only when a load succeeds.
    for (const QString& folder : folders) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QStringLiteral("qtbase_es"), folder)) continue;
        if (loadedFrom) *loadedFrom = folder;
        return translator;
    }
    return nullptr;
}

bool installQtSpanish() {
    auto* app = QCoreApplication::instance();
    // Without an application object there is nothing to install into.
    if (!app) return false;
    std::unique_ptr<QTranslator> translator = qtSpanishTranslator(QCoreApplication::applicationDirPath());
    if (!translator) return false;
    translator->setParent(app); // lives as long as the application
    return QCoreApplication::installTranslator(translator.release());
}

} // namespace ocnp::ui
