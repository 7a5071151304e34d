#include "common/ui/DatabaseMessage.h"

namespace quillor::ui {

QString databaseErrorText(DatabaseStep step, const QString &databaseMessage)
{
    // The workstation learns the database from the server, so the server's
    // configuration is where a wrong path or password is mended.
    QString lead;
    switch (step) {
    case DatabaseStep::Connect:
        lead = QStringLiteral("Nie można połączyć się z bazą danych. Sprawdź w konfiguracji serwera Quillorów "
                              "ścieżkę bazy danych, użytkownika i hasło oraz czy serwer bazy danych działa.");
        break;
    case DatabaseStep::Read:
        lead = QStringLiteral("Nie można odczytać danych z bazy danych. Sprawdź, czy serwer bazy danych działa "
                              "i czy baza wskazana w konfiguracji serwera Quillorów jest dostępna.");
        break;
    case DatabaseStep::Write:
        lead = QStringLiteral("Nie można zapisać danych w bazie danych. Sprawdź, czy serwer bazy danych działa "
                              "i czy baza wskazana w konfiguracji serwera Quillorów jest dostępna do zapisu.");
        break;
    }
    return databaseMessage.isEmpty() ? lead : lead + QStringLiteral("\r\r") + databaseMessage;
}

} // namespace quillor::ui
