#include "server/shell/ServerCommandLine.h"
#include "server/shell/SystemdService.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace quillor;

namespace {

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int runServiceApplication(int argc, char **argv, const QStringList &arguments)
{
    QCoreApplication app(argc, argv);
    const ServiceAction action = ServiceActionFor(arguments);
    const QString folder = systemd::UnitFolder();
    QString error;
    switch (action) {
    case ServiceAction::Install:
        if (!systemd::InstallUnit(folder, QCoreApplication::applicationFilePath(), &error)) {
            std::fprintf(stderr, "Nie mogę zainstalować usługi Quillor Server: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("Usługa Quillor Server została zainstalowana (%s/%s).\n", qPrintable(folder),
                    systemd::UnitName);
        return 0;
    case ServiceAction::Uninstall:
        if (!systemd::UninstallUnit(folder, &error)) {
            std::fprintf(stderr, "Nie mogę odinstalować usługi Quillor Server: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("Usługa Quillor Server została odinstalowana.\n");
        return 0;
    case ServiceAction::Run:
        break;
    }
    if (!systemd::StartedByServiceManager()) {
        std::fprintf(stderr, "Quillor Server: usługę uruchamia menedżer usług systemd "
                             "(zarejestruj ją parametrem /INSTALL); do pracy w oknie uruchom z parametrem /SERVER.\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList arguments = argumentsOf(argc, argv);
    switch (RunModeFor(arguments)) {
    case RunMode::Usage:
        std::fputs(qPrintable(UsageText()), stdout);
        return 0;
    case RunMode::Service:
        return runServiceApplication(argc, argv, arguments);
    case RunMode::ServerWindow:
    case RunMode::Terminal:
        break;
    }
    return 0;
}
