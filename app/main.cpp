#include <QApplication>
#include <QTimer>
#include <memory>

#include "WindowCatalog.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "ui/InputHelpers.h"
#include "ui/WindowRegistry.h"
#include "frmMD.h"
#include "frmStart.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("clinlab"));
    QApplication::setApplicationVersion(QStringLiteral(CLINLAB_VERSION));
    installEnterPressesButtons(&app);

    Session session(Paths::standard(), Paths::workstationName());
    WindowRegistry registry;
    std::unique_ptr<frmMD> mainWindow;

    frmStart splash([&] {
        mainWindow = std::make_unique<frmMD>(session, registry);
        registerAllWindows(registry, session);
        mainWindow->showMaximized();
        mainWindow->showLogin();
    });
    splash.show();
    splash.Timer1->start();
    const int code = app.exec();
    // Windows go before the connection they use.
    mainWindow.reset();
    return code;
}
