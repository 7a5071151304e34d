#include "common/ui/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quillor::ui {

bool installQtTranslation()
{
    // One translator for the program's lifetime; the application keeps a
    // pointer to it, so it must outlive every window.
    static QTranslator translator;
    // Dates and month names in Qt's own dialogs follow the default locale.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    if (translator.isEmpty()
        && !translator.load(QStringLiteral("qtbase_pl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

} // namespace quillor::ui
