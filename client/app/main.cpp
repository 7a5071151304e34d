#include "client/generator/FFormGenerator.h"
#include "client/startup/ClientLibrary.h"
#include "client/startup/Program.h"
#include "common/platform/Messages.h"
#include "common/ui/Placement.h"
#include "common/ui/Translation.h"

#include <QApplication>

int main(int argc, char **argv)
{
    using namespace quillor;
    QApplication app(argc, argv); // the program takes no arguments
    if (!client::CheckClientLibrary())
        return 1; // nothing to tell the user with: no database, no program
    client::setApplicationTitle();
    ui::installQtTranslation();

    client::TFormGenerator generator;
    ui::setMainWindow(&generator);
    // The program ends by a WM_QUIT to its main window, once the running
    // handler has returned.
    client::programControl().terminate = [&generator] {
        platform::postMessage(generator.handle(), platform::WM_QUIT);
    };
    generator.FormCreate();
    generator.show();
    return platform::runMessageLoop();
}
